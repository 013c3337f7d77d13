// PostThreadMessagesTogether: messages queued for many threads at once,
// from several posting threads at the same time, alongside single posts.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Thread.h"

namespace {

using lumacord::platform::PostThreadMessagesTogether;
using lumacord::platform::RetainHandle;
using lumacord::platform::ThreadPost;

constexpr UINT WM_TOGETHER = WM_USER + 40;  // wParam: the poster, lParam: its sequence number

// A thread that records every WM_TOGETHER it takes (poster, sequence,
// extraInfo), and sets `full` once it has taken `expected` of them.
class Receiver : public CWinThread {
 public:
  explicit Receiver(size_t expected) : m_expected(expected) { m_bAutoDelete = FALSE; }
  // `full` is set again once `expected` messages have been taken in all.
  void Expect(size_t expected) {
    std::lock_guard<std::mutex> guard(m_lock);
    ResetEvent(full);
    m_expected = expected;
  }
  ~Receiver() override { CloseHandle(full); }
  BOOL InitInstance() override { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_TOGETHER) return FALSE;
    std::lock_guard<std::mutex> guard(m_lock);
    m_taken.push_back({static_cast<int>(msg->wParam), static_cast<int>(msg->lParam), msg->extraInfo});
    if (m_taken.size() == m_expected) SetEvent(full);
    return TRUE;
  }
  struct Taken {
    int poster;
    int sequence;
    uintptr_t extraInfo;
  };
  std::vector<Taken> TakenSoFar() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_taken;
  }
  HANDLE full = CreateEventA(nullptr, TRUE, FALSE, nullptr);

 private:
  std::mutex m_lock;
  size_t m_expected;  // guarded by m_lock
  std::vector<Taken> m_taken;
};

// The ID of a thread that has ended (posts to it fail).
DWORD EndedThreadId() {
  Receiver gone(0);
  gone.CreateThread();
  const DWORD id = gone.m_nThreadID;
  PostThreadMessageA(id, WM_QUIT, 0, 0);
  WaitForSingleObject(gone.m_hThread, INFINITE);
  return id;
}

TEST(PostTogetherTest, EveryMessageReachesItsThreadOnceInPostingOrderUnderConcurrentPosters) {
  constexpr int kReceivers = 6;
  constexpr int kPosters = 4;
  constexpr int kRounds = 300;  // per poster; every other round a single post instead
  const DWORD ended = EndedThreadId();
  std::vector<std::unique_ptr<Receiver>> receivers;
  for (int r = 0; r < kReceivers; ++r) {
    receivers.push_back(std::make_unique<Receiver>(static_cast<size_t>(kPosters * kRounds)));
    ASSERT_TRUE(receivers.back()->CreateThread());
  }

  std::atomic<int> failures{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int seq = 0; seq < kRounds; ++seq) {
        const uintptr_t info = static_cast<uintptr_t>(p * 100000 + seq);
        if (seq % 2 == 1) {
          for (const auto& r : receivers) {
            if (!lumacord::platform::PostThreadMessageWithInfo(r->m_nThreadID, WM_TOGETHER, p, seq, info)) ++failures;
          }
          continue;
        }
        // All receivers, with an ended thread in the middle that fails alone.
        std::vector<ThreadPost> posts;
        for (size_t r = 0; r < receivers.size(); ++r) {
          if (r == receivers.size() / 2) posts.push_back({ended, WM_TOGETHER, static_cast<WPARAM>(p), seq, info});
          posts.push_back({receivers[r]->m_nThreadID, WM_TOGETHER, static_cast<WPARAM>(p), seq, info});
        }
        std::vector<BOOL> posted(posts.size(), TRUE);
        const size_t queued = PostThreadMessagesTogether(posts.data(), posts.size(), posted.data());
        if (queued != receivers.size()) ++failures;
        for (size_t i = 0; i < posts.size(); ++i) {
          if ((posted[i] != FALSE) != (posts[i].threadId != ended)) ++failures;
        }
      }
    });
  }
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(failures.load(), 0);

  // Once every receiver has taken all and sleeps in GetMessage, messages
  // posted together alone wake it.
  for (const auto& r : receivers) ASSERT_EQ(WaitForSingleObject(r->full, 60000), WAIT_OBJECT_0);
  std::vector<ThreadPost> last;
  for (const auto& r : receivers) {
    r->Expect(static_cast<size_t>(kPosters * kRounds + 1));
    last.push_back({r->m_nThreadID, WM_TOGETHER, 0, kRounds, 0});
  }
  ASSERT_EQ(PostThreadMessagesTogether(last.data(), last.size(), nullptr), receivers.size());
  for (const auto& r : receivers) {
    ASSERT_EQ(WaitForSingleObject(r->full, 60000), WAIT_OBJECT_0) << "a receiver was not woken";
    std::vector<Receiver::Taken> taken = r->TakenSoFar();
    ASSERT_EQ(taken.back().sequence, kRounds);
    taken.pop_back();
    std::vector<int> next(kPosters, 0);
    for (const Receiver::Taken& t : taken) {
      ASSERT_GE(t.poster, 0);
      ASSERT_LT(t.poster, kPosters);
      // Once each, in each poster's order.
      EXPECT_EQ(t.sequence, next[t.poster]);
      EXPECT_EQ(t.extraInfo, static_cast<uintptr_t>(t.poster * 100000 + t.sequence));
      next[t.poster] = t.sequence + 1;
    }
    EXPECT_EQ(next, std::vector<int>(kPosters, kRounds));
    EXPECT_TRUE(PostThreadMessageA(r->m_nThreadID, WM_QUIT, 0, 0));
    EXPECT_EQ(WaitForSingleObject(r->m_hThread, INFINITE), WAIT_OBJECT_0);
  }
}

TEST(PostTogetherTest, NothingToPostQueuesNothing) {
  EXPECT_EQ(PostThreadMessagesTogether(nullptr, 3, nullptr), 0u);
  ThreadPost none{0, WM_TOGETHER, 0, 0, 0};
  BOOL posted = TRUE;
  EXPECT_EQ(PostThreadMessagesTogether(&none, 1, &posted), 0u);
  EXPECT_FALSE(posted);
}

}  // namespace
