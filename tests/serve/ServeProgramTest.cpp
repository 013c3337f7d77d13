// The built lumacord program serving a simulated camera: its address on
// the command line, a port already in use, and Ctrl-C.
#include <signal.h>

#include <gmock/gmock.h>

#include "ServeFixture.h"
#include "support/ChildProcess.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using std::chrono::seconds;

ChildOptions Serve(const std::string& folder, const std::string& listen) {
  ChildOptions options;
  options.args = {LUMACORD_CLI_PROGRAM, "--sim", "P5313", "serve", "--listen", listen, "--download", folder};
  options.environment = {"LUMACORD_SLEEP_SCALE=0.5"};
  return options;
}

TEST_F(ServeTest, TheProgramServesUntilCtrlC) {
  ChildProcess program(Serve(Folder(), "127.0.0.1:0"));
  std::optional<std::string> port = program.WaitForWordAfter("at http://127.0.0.1:", seconds(120));
  ASSERT_TRUE(port && port->size() > 1 && port->back() == '/') << program.Output();
  port->pop_back();

  httplib::Client client("127.0.0.1", std::stoi(*port));
  client.set_read_timeout(60);
  const httplib::Result status = client.Get("/api/status");
  ASSERT_TRUE(status) << program.Output();
  const nlohmann::json body = nlohmann::json::parse(status->body);
  EXPECT_EQ(body["camera"]["model"], "P5313");

  // A second server cannot take the same port.
  ChildProcess second(Serve((Scratch() / "other").string(), "127.0.0.1:" + *port));
  EXPECT_EQ(second.Wait(seconds(120)), 1);
  EXPECT_THAT(second.Output(), HasSubstr("cannot listen on 127.0.0.1:" + *port));

  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(seconds(120)), 0) << program.Output();
  EXPECT_THAT(program.Output(), HasSubstr("sim:port1: live view stopped"));
  EXPECT_THAT(program.Output(), HasSubstr("stopped; 0 new picture(s)"));
}

TEST_F(ServeTest, AWrongAddressIsAUsageError) {
  for (const char* listen : {"nonsense", "127.0.0.1:99999", "::1:80"}) {
    ChildProcess program(Serve(Folder(), listen));
    EXPECT_EQ(program.Wait(seconds(120)), 2) << listen;
    EXPECT_THAT(program.Output(), HasSubstr("--listen takes HOST:PORT")) << listen;
  }
}

}  // namespace
}  // namespace lumacord::test
