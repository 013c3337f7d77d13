#include "lumacord/platform/Collections.h"

#include <cstdio>
#include <cstdlib>

namespace lumacord::platform_detail {

void CollectionIndexError(const char* what, INT_PTR index, INT_PTR size) {
  std::fprintf(stderr, "lumacord: collection %s with index %jd outside 0..%jd\n", what,
               static_cast<intmax_t>(index), static_cast<intmax_t>(size) - 1);
  std::abort();
}

}  // namespace lumacord::platform_detail

using lumacord::platform_detail::CollectionIndexError;

// Out-of-line destructors anchor each class's virtual table in the library.
CStringArray::~CStringArray() = default;
CDWordArray::~CDWordArray() = default;
CPtrArray::~CPtrArray() = default;

// ---- CObList ---------------------------------------------------------------

struct CObList::Node {
  Node* prev;
  Node* next;
  CObject* data;
};

namespace {

template <class Node>
POSITION ToPosition(Node* node) {
  return reinterpret_cast<POSITION>(node);
}

}  // namespace

CObList::CObList(INT_PTR /*blockSize*/) {}

CObList::~CObList() { RemoveAll(); }

CObList::Node* CObList::NodeAt(POSITION pos, const char* what) const {
  if (pos == nullptr) CollectionIndexError(what, -1, m_count);
  return reinterpret_cast<Node*>(pos);
}

// Inserts a new node before `before` (NULL: at the tail).
POSITION CObList::Link(Node* before, CObject* element) {
  Node* prev = before != nullptr ? before->prev : m_tail;
  Node* node = new Node{prev, before, element};
  (prev != nullptr ? prev->next : m_head) = node;
  (before != nullptr ? before->prev : m_tail) = node;
  ++m_count;
  return ToPosition(node);
}

CObject*& CObList::GetHead() { return NodeAt(ToPosition(m_head), "GetHead")->data; }
CObject* CObList::GetHead() const { return NodeAt(ToPosition(m_head), "GetHead")->data; }
CObject*& CObList::GetTail() { return NodeAt(ToPosition(m_tail), "GetTail")->data; }
CObject* CObList::GetTail() const { return NodeAt(ToPosition(m_tail), "GetTail")->data; }

CObject* CObList::RemoveHead() {
  CObject* data = GetHead();
  RemoveAt(ToPosition(m_head));
  return data;
}

CObject* CObList::RemoveTail() {
  CObject* data = GetTail();
  RemoveAt(ToPosition(m_tail));
  return data;
}

POSITION CObList::AddHead(CObject* element) { return Link(m_head, element); }
POSITION CObList::AddTail(CObject* element) { return Link(nullptr, element); }

void CObList::AddHead(const CObList& other) {
  if (&other == this) {
    CObList copy;
    copy.AddTail(other);
    AddHead(copy);
    return;
  }
  for (Node* n = other.m_tail; n != nullptr; n = n->prev) AddHead(n->data);
}

void CObList::AddTail(const CObList& other) {
  Node* last = other.m_tail;  // stop there even when other is this list
  for (Node* n = other.m_head; n != nullptr; n = n->next) {
    AddTail(n->data);
    if (n == last) break;
  }
}

void CObList::RemoveAll() {
  for (Node* n = m_head; n != nullptr;) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  m_head = m_tail = nullptr;
  m_count = 0;
}

POSITION CObList::GetHeadPosition() const { return ToPosition(m_head); }
POSITION CObList::GetTailPosition() const { return ToPosition(m_tail); }

CObject*& CObList::GetNext(POSITION& pos) {
  Node* n = NodeAt(pos, "GetNext");
  pos = ToPosition(n->next);
  return n->data;
}

CObject* CObList::GetNext(POSITION& pos) const {
  Node* n = NodeAt(pos, "GetNext");
  pos = ToPosition(n->next);
  return n->data;
}

CObject*& CObList::GetPrev(POSITION& pos) {
  Node* n = NodeAt(pos, "GetPrev");
  pos = ToPosition(n->prev);
  return n->data;
}

CObject* CObList::GetPrev(POSITION& pos) const {
  Node* n = NodeAt(pos, "GetPrev");
  pos = ToPosition(n->prev);
  return n->data;
}

CObject*& CObList::GetAt(POSITION pos) { return NodeAt(pos, "GetAt")->data; }
CObject* CObList::GetAt(POSITION pos) const { return NodeAt(pos, "GetAt")->data; }
void CObList::SetAt(POSITION pos, CObject* element) { NodeAt(pos, "SetAt")->data = element; }

void CObList::RemoveAt(POSITION pos) {
  Node* n = NodeAt(pos, "RemoveAt");
  (n->prev != nullptr ? n->prev->next : m_head) = n->next;
  (n->next != nullptr ? n->next->prev : m_tail) = n->prev;
  delete n;
  --m_count;
}

POSITION CObList::InsertBefore(POSITION pos, CObject* element) {
  return Link(pos == nullptr ? m_head : NodeAt(pos, "InsertBefore"), element);
}

POSITION CObList::InsertAfter(POSITION pos, CObject* element) {
  if (pos == nullptr) return AddTail(element);
  return Link(NodeAt(pos, "InsertAfter")->next, element);
}

POSITION CObList::Find(CObject* value, POSITION startAfter) const {
  Node* n = startAfter == nullptr ? m_head : NodeAt(startAfter, "Find")->next;
  for (; n != nullptr; n = n->next) {
    if (n->data == value) return ToPosition(n);
  }
  return nullptr;
}

POSITION CObList::FindIndex(INT_PTR index) const {
  if (index < 0 || index >= m_count) return nullptr;
  Node* n = m_head;
  while (index-- > 0) n = n->next;
  return ToPosition(n);
}

// ---- CMapStringToOb --------------------------------------------------------

struct CMapStringToOb::Assoc {
  CString key;
  CObject* value = nullptr;
  Assoc* prev = nullptr;
  Assoc* next = nullptr;
};

CMapStringToOb::CMapStringToOb(INT_PTR /*blockSize*/) {}

CMapStringToOb::~CMapStringToOb() = default;

BOOL CMapStringToOb::Lookup(LPCSTR key, CObject*& value) const {
  auto it = m_index.find(key != nullptr ? key : "");
  if (it == m_index.end()) return FALSE;
  value = it->second->value;
  return TRUE;
}

CMapStringToOb::Assoc* CMapStringToOb::Insert(LPCSTR key) {
  std::string k = key != nullptr ? key : "";
  auto [it, added] = m_index.try_emplace(k);
  if (added) {
    it->second = std::make_unique<Assoc>();
    Assoc* a = it->second.get();
    a->key = CString(std::move(k));
    a->prev = m_last;
    (m_last != nullptr ? m_last->next : m_first) = a;
    m_last = a;
  }
  return it->second.get();
}

void CMapStringToOb::SetAt(LPCSTR key, CObject* value) { Insert(key)->value = value; }

CObject*& CMapStringToOb::operator[](LPCSTR key) { return Insert(key)->value; }

BOOL CMapStringToOb::RemoveKey(LPCSTR key) {
  auto it = m_index.find(key != nullptr ? key : "");
  if (it == m_index.end()) return FALSE;
  Assoc* a = it->second.get();
  (a->prev != nullptr ? a->prev->next : m_first) = a->next;
  (a->next != nullptr ? a->next->prev : m_last) = a->prev;
  m_index.erase(it);
  return TRUE;
}

void CMapStringToOb::RemoveAll() {
  m_index.clear();
  m_first = m_last = nullptr;
}

POSITION CMapStringToOb::GetStartPosition() const { return ToPosition(m_first); }

void CMapStringToOb::GetNextAssoc(POSITION& pos, CString& key, CObject*& value) const {
  if (pos == nullptr) CollectionIndexError("GetNextAssoc", -1, GetCount());
  const Assoc* a = reinterpret_cast<const Assoc*>(pos);
  key = a->key;
  value = a->value;
  pos = ToPosition(a->next);
}

void CMapStringToOb::InitHashTable(UINT hashSize, BOOL /*allocNow*/) { m_index.reserve(hashSize); }
