// Downloads over PTP/IP on loopback: lumacord-camsim, in a process of its own,
// serves one object of generated content; Lumacord fetches it through the
// ptpip backend, the independent initiator gphoto2 fetches the same object
// from the same server (--get-file), and a plain loopback socket copy of the
// same bytes gives the link's limit. The same server's settings are listed
// by `lumacord config list` and by gphoto2 --list-config; a server whose
// card holds 10,000 pictures is listed, and one of 200 fetched whole, by
// `lumacord files` and by gphoto2.
//
// The server takes one initiator at a time, so Lumacord's connection is open
// only while its own benchmark runs (and its address is configured only
// then: the backend's reachability checks would otherwise meet gphoto2's
// session).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "BenchHost.h"
#include "BenchNames.h"
#include "Benchmarks.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptpip/backend/PtpIpBackend.h"

extern char** environ;

namespace lumacord::bench {
namespace {

std::string g_camsimPath;
std::string g_cliPath;

// gphoto2 opens the event connection on the standard port whatever port the
// command connection used, so the server listens there.
constexpr const char* kServerHost = "127.0.0.1";
constexpr uint16_t kServerPort = 15740;
// The object camsim makes first (no sample images on its cards) gets the
// simulator's first handle; its content is seeded with it.
constexpr uint32_t kObjectHandle = 0x00010000;
constexpr const char* kObjectName = "PTPIP.NEF";

std::string ServerAddress() { return std::string(kServerHost) + ":" + std::to_string(kServerPort); }

// Runs a program to its end with its output discarded: its exit status, or -1.
// It gets this program's environment without the variables that would give
// the library other cameras than the server.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LUMACORD_SIM_CAMERAS=", 21) != 0 && std::strncmp(*e, "LUMACORD_PTPIP_CAMERAS=", 23) != 0) {
      env.push_back(*e);
    }
  }
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// lumacord-camsim serving the object, started on first use.
class Camsim {
 public:
  static Camsim& Instance() {
    static Camsim camsim;
    return camsim;
  }
  // True once the server listens with `cards` (a card configuration such
  // as {"--objects", "200"}; empty: the one object of the downloads);
  // otherwise why not. A server of another configuration is replaced.
  bool Start(std::string& why, const std::vector<std::string>& cards = {}) {
    if (m_pid > 0 && cards == m_cards) return true;
    Stop();
    if (g_camsimPath.empty() || ::access(g_camsimPath.c_str(), X_OK) != 0) {
      why = "lumacord-camsim not found (" + g_camsimPath + ")";
      return false;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    const std::string object = "kind=raw,name=" + std::string(kObjectName) + ",size=" + std::to_string(kPtpIpObject);
    std::vector<std::string> args = {g_camsimPath, "--listen", ServerAddress(), "--images", "0"};
    if (cards.empty()) {
      args.insert(args.end(), {"--object", object});
    } else {
      args.insert(args.end(), cards.begin(), cards.end());
    }
    m_cards = cards;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      // The server goes when this program goes, however it ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::close(out[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (m_pid < 0) {
      ::close(out[0]);
      m_pid = 0;
      why = "lumacord-camsim did not start";
      return false;
    }
    // It says "serving ..." once it listens, or why it cannot and ends.
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
    ::close(out[0]);
    if (said.find("serving") == std::string::npos) {
      Stop();
      while (!said.empty() && said.back() == '\n') said.pop_back();
      why = said.empty() ? std::string("lumacord-camsim did not answer") : said;
      return false;
    }
    return true;
  }
  void Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = 0;
  }
  ~Camsim() { Stop(); }

 private:
  pid_t m_pid = 0;
  std::vector<std::string> m_cards;  // the running server's configuration
};

std::string PtpIpFolder() {
  const std::string folder = BenchHost::ScratchFolder() + "/ptpip";
  std::filesystem::create_directories(folder);
  return folder;
}

bool StartServer(benchmark::State& state, const std::vector<std::string>& cards = {}) {
  std::string why;
  if (Camsim::Instance().Start(why, cards)) return true;
  state.SkipWithError(why.c_str());
  return false;
}

// The bench host's manager connected to the server: the camera's ID, or
// empty (the benchmark skipped) when it did not connect.
std::string ConnectToServer(benchmark::State& state) {
  if (!StartServer(state)) return "";
  const std::string id = transport::AddPtpIpCamera(ServerAddress());
  CameraManager& manager = BenchHost::Instance().Manager();
  if (id.empty() || manager.Connect(30000) != 0 || manager.GetCameraDeviceObject(id.c_str()) == nullptr) {
    transport::RemovePtpIpCamera(ServerAddress());
    state.SkipWithError("Lumacord did not connect to lumacord-camsim");
    return "";
  }
  return id;
}

// Ends the connection, so that the next initiator gets the server.
void DisconnectFromServer(const std::string& id) {
  BenchHost& host = BenchHost::Instance();
  host.Manager().DisConnect(id.c_str());
  transport::RemovePtpIpCamera(ServerAddress());
  host.Pump();
}

void LumacordOverPtpIp(benchmark::State& state) {
  const std::string id = ConnectToServer(state);
  if (id.empty()) return;
  BenchHost& host = BenchHost::Instance();
  CameraManager& manager = host.Manager();
  manager.SetDownloadFileType(id.c_str(), 0);
  const std::string folder = PtpIpFolder();
  EmptyFolder(folder);
  bool verified = false;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const int ok = manager.DownloadSelectImageItem(id.c_str(), folder.c_str(), kObjectHandle, 0);
    state.SetIterationTime(SecondsSince(start));
    if (ok != 1) {
      state.SkipWithError("the download failed");
      break;
    }
    if (!verified && !FileHoldsGeneratedContent(folder + "/" + kObjectName, kObjectHandle, kPtpIpObject)) {
      state.SkipWithError("the downloaded file does not hold the object's bytes");
      break;
    }
    verified = true;
    EmptyFolder(folder);
    host.Pump();
  }
  DisconnectFromServer(id);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPtpIpObject));
}

// Takes a data phase into one buffer, in place where the transport can.
class ChunkSink : public transport::DataSink {
 public:
  explicit ChunkSink(std::vector<uint8_t>& buffer) : buffer_(buffer) {}
  bool Begin(uint64_t total) override {
    total_ = total;
    return total <= buffer_.size();
  }
  bool Write(const uint8_t* data, size_t size) override {
    if (size > total_ - size_) return false;
    std::memcpy(buffer_.data() + size_, data, size);
    size_ += size;
    return true;
  }
  uint8_t* Space(size_t size) override { return size <= total_ - size_ ? buffer_.data() + size_ : nullptr; }
  bool Placed(size_t size) override {
    if (size > total_ - size_) return false;
    size_ += size;
    return true;
  }
  size_t Size() const { return size_; }

 private:
  std::vector<uint8_t>& buffer_;
  uint64_t total_ = 0;
  size_t size_ = 0;
};

// The floor under the PTP/IP download: the same chunked transactions with
// the same server through the PTP/IP transport alone (no device thread, no
// portable-device layer), received in place, then the one copy the
// transfer procedure prescribes and the file write.
void PtpIpFloor(benchmark::State& state) {
  if (!StartServer(state)) return;
  const std::string id = transport::AddPtpIpCamera(ServerAddress());
  const auto backend = transport::DefaultPtpIpBackend();
  if (!id.empty()) backend->Refresh();  // looks at the camera, as enumeration does
  std::unique_ptr<transport::PtpTransport> link = id.empty() ? nullptr : backend->Connect(id);
  if (!link || link->OpenSession() != transport::TransportStatus::Ok) {
    link.reset();
    transport::RemovePtpIpCamera(ServerAddress());
    state.SkipWithError("no PTP/IP session with lumacord-camsim");
    return;
  }
  std::vector<uint8_t> received(kTransferChunk), buffer(kTransferChunk);
  const std::string path = PtpIpFolder() + "/floor.bin";
  ::unlink(path.c_str());
  TimeChunkedFile(
      state, path, kPtpIpObject,
      [&](uint64_t offset, size_t chunk) -> const uint8_t* {
        ChunkSink sink(received);
        ptp::Request request{ptp::oc::GetPartialObject,
                             {kObjectHandle, static_cast<uint32_t>(offset), static_cast<uint32_t>(chunk)}};
        ptp::Response response;
        if (link->Transact(request, ptp::DataPhase::DeviceToHost, nullptr, &sink, response) !=
                transport::TransportStatus::Ok ||
            response.code != ptp::rc::OK || sink.Size() != chunk) {
          return nullptr;
        }
        std::memcpy(buffer.data(), received.data(), chunk);
        return buffer.data();
      },
      "the transfer or the file failed");
  ::unlink(path.c_str());
  link->Close();
  link.reset();
  transport::RemovePtpIpCamera(ServerAddress());
}

std::vector<std::string> Gphoto2(const std::vector<std::string>& what) {
  std::vector<std::string> args = {"gphoto2", "--camera", "PTP/IP Camera", "--port",
                                   std::string("ptpip:") + kServerHost};
  args.insert(args.end(), what.begin(), what.end());
  return args;
}

// gphoto2 --get-file: a whole process, its session set up and ended included.
void Gphoto2GetFile(benchmark::State& state) {
  if (!StartServer(state)) return;
  const std::string folder = PtpIpFolder();
  const std::string path = folder + "/gphoto2.NEF";
  EmptyFolder(folder);
  bool verified = false;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const int status = RunProgram(Gphoto2({"--folder", "/store_00010001", "--get-file", "1", "--filename", path}));
    state.SetIterationTime(SecondsSince(start));
    if (status != 0) {
      state.SkipWithError(status < 0 ? "gphoto2 could not be run" : "gphoto2 --get-file failed");
      break;
    }
    if (!verified && !FileHoldsGeneratedContent(path, kObjectHandle, kPtpIpObject)) {
      state.SkipWithError("gphoto2's file does not hold the object's bytes");
      break;
    }
    verified = true;
    EmptyFolder(folder);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPtpIpObject));
}

// Times a whole program's run per iteration against the server (started
// first); a run that fails ends the benchmark with `failure`.
void TimeProgram(benchmark::State& state, const std::vector<std::string>& args, const char* failure) {
  if (!StartServer(state)) return;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const int status = RunProgram(args);
    state.SetIterationTime(SecondsSince(start));
    if (status != 0) {
      state.SkipWithError(status < 0 ? "the program could not be run" : failure);
      break;
    }
  }
}

// gphoto2 listing the files: the same session without the transfer.
void Gphoto2Session(benchmark::State& state) {
  TimeProgram(state, Gphoto2({"--list-files"}), "gphoto2 --list-files failed");
}

// Whether the lumacord command is built; the benchmark is skipped otherwise.
bool HaveCli(benchmark::State& state) {
  if (!g_cliPath.empty() && ::access(g_cliPath.c_str(), X_OK) == 0) return true;
  state.SkipWithError(("the lumacord command not found (" + g_cliPath + ")").c_str());
  return false;
}

// A full `lumacord config list` as a user runs it: a whole process that
// connects, reads the camera's property list and every description, prints
// the table and ends its session, like gphoto2 --list-config below.
void LumacordConfigList(benchmark::State& state) {
  if (!HaveCli(state)) return;
  TimeProgram(state, {g_cliPath, "--ptpip", ServerAddress(), "config", "list"}, "lumacord config list failed");
}

// The library's share of it: the property list and every description
// through a connected manager.
void LumacordConfigStack(benchmark::State& state) {
  const std::string id = ConnectToServer(state);
  if (id.empty()) return;
  CameraManager& manager = BenchHost::Instance().Manager();
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    CDWordArray codes;
    bool ok = manager.GetDevicePropertiesSupported(id.c_str(), &codes) == 1 && codes.GetSize() > 0;
    for (INT_PTR i = 0; ok && i < codes.GetSize(); ++i) {
      CameraPropDesc desc;
      ok = manager.GetDevicePropDesc(id.c_str(), static_cast<WORD>(codes[i]), &desc) == 1;
    }
    state.SetIterationTime(SecondsSince(start));
    if (!ok) {
      state.SkipWithError("reading the descriptions failed");
      break;
    }
  }
  DisconnectFromServer(id);
}

// gphoto2 --list-config: it reads every description to build its tree.
void Gphoto2ListConfig(benchmark::State& state) {
  TimeProgram(state, Gphoto2({"--list-config"}), "gphoto2 --list-config failed");
}

// The servers of the card rows: their pictures in DCIM/100VARKO on card 1.
std::vector<std::string> CardOf(unsigned pictures) { return {"--objects", std::to_string(pictures)}; }

// Times a whole program's run per iteration against the server of `cards`,
// into an empty folder each time (emptied outside the timing); with
// `expected`, the folder must then hold that many files.
void TimeCardProgram(benchmark::State& state, const std::vector<std::string>& cards,
                     const std::vector<std::string>& args, const char* failure, size_t expected = 0) {
  if (!StartServer(state, cards)) return;
  const std::string folder = PtpIpFolder();
  EmptyFolder(folder);
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const int status = RunProgram(args);
    state.SetIterationTime(SecondsSince(start));
    if (status != 0) {
      state.SkipWithError(status < 0 ? "the program could not be run" : failure);
      break;
    }
    if (expected != 0) {
      const auto files = std::distance(std::filesystem::directory_iterator(folder), {});
      if (static_cast<size_t>(files) != expected) {
        state.SkipWithError("the folder does not hold every picture of the card");
        break;
      }
    }
    EmptyFolder(folder);
  }
}

// `lumacord files list`: connects, lists every folder and file of the card
// with each one's information, prints the table and ends its session.
void LumacordCardList(benchmark::State& state) {
  if (!HaveCli(state)) return;
  TimeCardProgram(state, CardOf(kCardListObjects), {g_cliPath, "--ptpip", ServerAddress(), "files", "list"},
                  "lumacord files list failed");
}

void Gphoto2CardList(benchmark::State& state) {
  TimeCardProgram(state, CardOf(kCardListObjects), Gphoto2({"--list-files"}), "gphoto2 --list-files failed");
}

// `lumacord files get-all`: lists the card and fetches every picture.
void LumacordCardGet(benchmark::State& state) {
  if (!HaveCli(state)) return;
  TimeCardProgram(state, CardOf(kCardGetObjects),
                  {g_cliPath, "--ptpip", ServerAddress(), "files", "get-all", "--out", PtpIpFolder()},
                  "lumacord files get-all failed", kCardGetObjects);
}

void Gphoto2CardGet(benchmark::State& state) {
  TimeCardProgram(state, CardOf(kCardGetObjects),
                  Gphoto2({"--get-all-files", "--filename", PtpIpFolder() + "/%f.%C"}),
                  "gphoto2 --get-all-files failed", kCardGetObjects);
}

// The link's limit: the same bytes over a loopback TCP connection, sent in
// transfer-sized writes and received into a transfer-sized buffer, written
// to a file in the same folder (or dropped).
void SocketCopy(benchmark::State& state, bool toFile) {
  std::vector<uint8_t> sent(kTransferChunk, 0x5A), received(kTransferChunk);
  const std::string path = PtpIpFolder() + "/socket.bin";
  for (auto _ : state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener >= 0) ::close(listener);
      state.SkipWithError("no loopback socket");
      break;
    }
    std::thread sender([&] {
      const int peer = ::accept(listener, nullptr, nullptr);
      for (uint64_t done = 0; peer >= 0 && done < kPtpIpObject;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kTransferChunk, kPtpIpObject - done));
        size_t off = 0;
        while (off < n) {
          const ssize_t w = ::send(peer, sent.data() + off, n - off, MSG_NOSIGNAL);
          if (w <= 0) break;
          off += static_cast<size_t>(w);
        }
        if (off < n) break;
        done += n;
      }
      if (peer >= 0) ::close(peer);
    });
    const auto start = SteadyClock::now();
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint64_t total = 0;
    bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int fd = toFile ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    ok = ok && (!toFile || fd >= 0);
    while (ok && total < kPtpIpObject) {
      const ssize_t r = ::recv(s, received.data(), received.size(), 0);
      if (r <= 0) break;
      total += static_cast<uint64_t>(r);
      if (toFile) ok = ::write(fd, received.data(), static_cast<size_t>(r)) == r;
    }
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    state.SetIterationTime(SecondsSince(start));
    if (s >= 0) ::close(s);
    sender.join();
    ::close(listener);
    ::unlink(path.c_str());
    if (!ok || total != kPtpIpObject) {
      state.SkipWithError("the socket copy failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPtpIpObject));
}

}  // namespace

void SetCamsimPath(const std::string& path) { g_camsimPath = path; }
void SetCliPath(const std::string& path) { g_cliPath = path; }
void StopCamsim() { Camsim::Instance().Stop(); }

void RegisterPtpIpBenchmarks() {
  benchmark::RegisterBenchmark(kPtpIpLumacordName, LumacordOverPtpIp)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
  benchmark::RegisterBenchmark(kPtpIpGphoto2Name, Gphoto2GetFile)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
  benchmark::RegisterBenchmark(kPtpIpGphoto2SessionName, Gphoto2Session)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  benchmark::RegisterBenchmark(kPtpIpSocketName, SocketCopy, false)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  benchmark::RegisterBenchmark(kPtpIpSocketFileName, SocketCopy, true)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  benchmark::RegisterBenchmark(kConfigListLumacordName, LumacordConfigList)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  benchmark::RegisterBenchmark(kConfigListStackName, LumacordConfigStack)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  benchmark::RegisterBenchmark(kConfigListGphoto2Name, Gphoto2ListConfig)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  using Run = void (*)(benchmark::State&);
  const std::pair<const char*, Run> cards[] = {{kCardListLumacordName, LumacordCardList},
                                               {kCardListGphoto2Name, Gphoto2CardList},
                                               {kCardGetLumacordName, LumacordCardGet},
                                               {kCardGetGphoto2Name, Gphoto2CardGet}};
  for (const auto& [name, run] : cards) {
    benchmark::RegisterBenchmark(name, run)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
  }
  benchmark::RegisterBenchmark(kPtpIpFloorName, PtpIpFloor)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
}

}  // namespace lumacord::bench
