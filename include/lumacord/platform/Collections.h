/// \file
/// The collection classes of the camera API: growable arrays of strings,
/// 32-bit values and pointers, a list of objects and a map from strings to
/// objects.
///
/// They hold values (CString, DWORD) or non-owning pointers (void*, CObject*):
/// removing an element or destroying a collection never deletes what a pointer
/// points to. None is synchronised; each is used by one thread at a time (or
/// under its owner's lock). Indexes are INT_PTR; an index outside the array in
/// GetAt, SetAt, ElementAt, operator[] or RemoveAt is a programming error and
/// ends the process with a message, rather than touching other memory.
///
/// POSITION is an opaque iteration cursor. A list's position stays valid until
/// its element is removed; a map's until its association is removed. Removing
/// the association just returned by GetNextAssoc while iterating is allowed.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumacord/Export.h"
#include "lumacord/platform/Object.h"
#include "lumacord/platform/String.h"
#include "lumacord/platform/Types.h"

/// A signed integer as wide as a pointer: the collections' indexes and counts.
typedef intptr_t INT_PTR;

struct LumacordPositionTag;
/// An opaque iteration cursor of CObList and CMapStringToOb (NULL: none).
typedef LumacordPositionTag* POSITION;

/// The collections' shared implementation; not used by hosts directly.
namespace lumacord::platform_detail {

/// Ends the process with a message naming the call, the index and the size: an index outside a collection is a
/// programming error.
[[noreturn]] LUMACORD_API void CollectionIndexError(const char* what, INT_PTR index, INT_PTR size);

/// The shared body of the array classes.
template <class T, class ArgT = const T&>
class ArrayOf : public CObject {
 public:
  /// Number of elements.
  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
  /// Number of elements (the same as GetSize).
  INT_PTR GetCount() const { return GetSize(); }
  /// Index of the last element; -1 when empty.
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  /// TRUE when there are no elements.
  BOOL IsEmpty() const { return m_items.empty() ? TRUE : FALSE; }

  /// New elements are value-initialised (empty string, 0, NULL). growBy is
  /// accepted for compatibility; the standard library decides the growth.
  void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
    (void)growBy;
    m_items.resize(newSize > 0 ? static_cast<size_t>(newSize) : 0);
  }
  /// Gives back unused capacity.
  void FreeExtra() { m_items.shrink_to_fit(); }
  /// Removes every element.
  void RemoveAll() { m_items.clear(); }

  /// The element at index (checked).
  const T& GetAt(INT_PTR index) const { return m_items[Check("GetAt", index)]; }
  /// Replaces the element at index (checked; never grows the array).
  void SetAt(INT_PTR index, ArgT value) { m_items[Check("SetAt", index)] = value; }
  /// A reference to the element at index (checked).
  T& ElementAt(INT_PTR index) { return m_items[Check("ElementAt", index)]; }
  /// The element at index (checked).
  const T& operator[](INT_PTR index) const { return GetAt(index); }
  /// A reference to the element at index (checked).
  T& operator[](INT_PTR index) { return ElementAt(index); }
  /// The elements' storage, valid until the array changes size.
  const T* GetData() const { return m_items.data(); }
  /// The elements' storage, valid until the array changes size.
  T* GetData() { return m_items.data(); }

  /// Sets the element, growing the array when index is past its end.
  void SetAtGrow(INT_PTR index, ArgT value) {
    if (index < 0) CollectionIndexError("SetAtGrow", index, GetSize());
    if (static_cast<size_t>(index) >= m_items.size()) m_items.resize(static_cast<size_t>(index) + 1);
    m_items[static_cast<size_t>(index)] = value;
  }
  /// Appends; returns the new element's index.
  INT_PTR Add(ArgT value) {
    m_items.push_back(value);
    return GetSize() - 1;
  }
  /// Appends the other array's elements; returns the index of the first one.
  INT_PTR Append(const ArrayOf& other) {
    INT_PTR first = GetSize();
    std::vector<T> copy(other.m_items);  // other may be *this
    m_items.insert(m_items.end(), copy.begin(), copy.end());
    return first;
  }
  /// Replaces the content with a copy of other's elements.
  void Copy(const ArrayOf& other) {
    if (&other != this) m_items = other.m_items;
  }
  /// Inserts count copies of value before index; an index past the end grows
  /// the array first (like SetAtGrow).
  void InsertAt(INT_PTR index, ArgT value, INT_PTR count = 1) {
    if (index < 0) CollectionIndexError("InsertAt", index, GetSize());
    if (count <= 0) return;
    T copy(value);  // value may refer to an element
    if (static_cast<size_t>(index) > m_items.size()) m_items.resize(static_cast<size_t>(index));
    m_items.insert(m_items.begin() + index, static_cast<size_t>(count), copy);
  }
  /// Removes count elements from index; the whole range must be in the array.
  void RemoveAt(INT_PTR index, INT_PTR count = 1) {
    if (index < 0 || count < 0 || count > GetSize() - index) CollectionIndexError("RemoveAt", index, GetSize());
    m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
  }

  ///@{
  /// Standard iteration, so that range-for works.
  auto begin() { return m_items.begin(); }
  /// The end of the elements.
  auto end() { return m_items.end(); }
  /// The first element, for reading.
  auto begin() const { return m_items.begin(); }
  /// The end of the elements, for reading.
  auto end() const { return m_items.end(); }
  ///@}

 protected:
  ArrayOf() = default;
  /// Copies the elements (a derived class decides whether it is copyable).
  ArrayOf(const ArrayOf&) = default;
  /// Copies the elements.
  ArrayOf& operator=(const ArrayOf&) = default;

 private:
  size_t Check(const char* what, INT_PTR index) const {
    if (index < 0 || index >= GetSize()) CollectionIndexError(what, index, GetSize());
    return static_cast<size_t>(index);
  }

  std::vector<T> m_items;
};

}  // namespace lumacord::platform_detail

/// A growable array of strings. Copyable (elements are values).
class LUMACORD_API CStringArray : public lumacord::platform_detail::ArrayOf<CString> {
 public:
  CStringArray() = default;
  /// Copies the strings.
  CStringArray(const CStringArray&) = default;
  /// Copies the strings.
  CStringArray& operator=(const CStringArray&) = default;
  ~CStringArray() override;
};

/// A growable array of 32-bit unsigned values. Copyable.
class LUMACORD_API CDWordArray : public lumacord::platform_detail::ArrayOf<DWORD, DWORD> {
 public:
  CDWordArray() = default;
  /// Copies the values.
  CDWordArray(const CDWordArray&) = default;
  /// Copies the values.
  CDWordArray& operator=(const CDWordArray&) = default;
  ~CDWordArray() override;
};

/// A growable array of untyped, non-owning pointers. Copyable (copies the
/// pointers, never what they point to).
class LUMACORD_API CPtrArray : public lumacord::platform_detail::ArrayOf<void*, void*> {
 public:
  CPtrArray() = default;
  /// Copies the pointers (never what they point to).
  CPtrArray(const CPtrArray&) = default;
  /// Copies the pointers (never what they point to).
  CPtrArray& operator=(const CPtrArray&) = default;
  ~CPtrArray() override;
};

/// A doubly linked list of non-owning CObject pointers (NULL entries allowed).
/// Not copyable.
class LUMACORD_API CObList : public CObject {
 public:
  /// An empty list; blockSize is accepted for compatibility.
  explicit CObList(INT_PTR blockSize = 10);
  ~CObList() override;
  CObList(const CObList&) = delete;
  CObList& operator=(const CObList&) = delete;

  /// Number of elements.
  INT_PTR GetCount() const { return m_count; }
  /// Number of elements (the same as GetCount).
  INT_PTR GetSize() const { return m_count; }
  /// TRUE when the list is empty.
  BOOL IsEmpty() const { return m_count == 0 ? TRUE : FALSE; }

  ///@{
  /// Head and tail; the list must not be empty (checked).
  CObject*& GetHead();
  CObject* GetHead() const;
  CObject*& GetTail();
  CObject* GetTail() const;
  CObject* RemoveHead();
  CObject* RemoveTail();
  ///@}

  /// Adds element in front; its position.
  POSITION AddHead(CObject* element);
  /// Adds element at the end; its position.
  POSITION AddTail(CObject* element);
  void AddHead(const CObList& other);  ///< other's elements, in order, in front
  /// Appends other's elements, in order.
  void AddTail(const CObList& other);
  /// Removes every element (deletes none of the objects).
  void RemoveAll();

  /// Position of the first element, NULL when empty.
  POSITION GetHeadPosition() const;
  /// Position of the last element, NULL when empty.
  POSITION GetTailPosition() const;
  ///@{
  /// Returns the element at pos and moves pos to the next (previous) one, or
  /// to NULL past the end. pos must not be NULL.
  CObject*& GetNext(POSITION& pos);
  CObject* GetNext(POSITION& pos) const;
  CObject*& GetPrev(POSITION& pos);
  CObject* GetPrev(POSITION& pos) const;
  CObject*& GetAt(POSITION pos);
  CObject* GetAt(POSITION pos) const;
  void SetAt(POSITION pos, CObject* element);
  void RemoveAt(POSITION pos);
  ///@}
  POSITION InsertBefore(POSITION pos, CObject* element);  ///< pos NULL: at the head
  POSITION InsertAfter(POSITION pos, CObject* element);   ///< pos NULL: at the tail

  /// Position of the first element equal to value after startAfter (NULL:
  /// from the head), or NULL.
  POSITION Find(CObject* value, POSITION startAfter = nullptr) const;
  /// Position of the index-th element, or NULL when index is out of range.
  POSITION FindIndex(INT_PTR index) const;

 private:
  struct Node;
  Node* NodeAt(POSITION pos, const char* what) const;
  POSITION Link(Node* before, CObject* element);

  Node* m_head = nullptr;
  Node* m_tail = nullptr;
  INT_PTR m_count = 0;
};

/// A map from strings (exact, case-sensitive keys) to non-owning CObject
/// pointers. Iteration visits associations in the order they were added. Not
/// copyable.
class LUMACORD_API CMapStringToOb : public CObject {
 public:
  /// An empty map; blockSize is accepted for compatibility.
  explicit CMapStringToOb(INT_PTR blockSize = 10);
  ~CMapStringToOb() override;
  CMapStringToOb(const CMapStringToOb&) = delete;
  CMapStringToOb& operator=(const CMapStringToOb&) = delete;

  /// Number of associations.
  INT_PTR GetCount() const { return static_cast<INT_PTR>(m_index.size()); }
  /// Number of associations (the same as GetCount).
  INT_PTR GetSize() const { return GetCount(); }
  /// TRUE when the map is empty.
  BOOL IsEmpty() const { return m_index.empty() ? TRUE : FALSE; }

  /// TRUE and the value when key is present; FALSE (value untouched) when not.
  BOOL Lookup(LPCSTR key, CObject*& value) const;
  /// Adds or replaces the association.
  void SetAt(LPCSTR key, CObject* value);
  /// The value slot for key, added with NULL when absent.
  CObject*& operator[](LPCSTR key);
  /// TRUE when key was present and is now removed.
  BOOL RemoveKey(LPCSTR key);
  /// Removes every association.
  void RemoveAll();

  ///@{
  /// Iteration: pos starts at GetStartPosition() (NULL for an empty map);
  /// GetNextAssoc returns the association at pos and moves pos to the next,
  /// NULL after the last.
  POSITION GetStartPosition() const;
  void GetNextAssoc(POSITION& pos, CString& key, CObject*& value) const;
  ///@}

  /// Accepted for compatibility; the table sizes itself.
  void InitHashTable(UINT hashSize, BOOL allocNow = TRUE);

 private:
  struct Assoc;
  Assoc* Insert(LPCSTR key);

  std::unordered_map<std::string, std::unique_ptr<Assoc>> m_index;
  Assoc* m_first = nullptr;  ///< the associations in insertion order
  Assoc* m_last = nullptr;
};
