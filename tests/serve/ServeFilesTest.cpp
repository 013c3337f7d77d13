// Only files of the download folder are served, whatever the request says.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gmock/gmock.h>

#include "ServeFixture.h"
#include "ServePictures.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char* const kSecret = "not for the browser";

// The secret lies in the scratch folder, right beside the served one, so a single ".." that got
// through would find it. Each target must get its expected status, and no answer may carry the
// secret's text.
TEST_F(ServeTest, NoRequestReachesAFileOutsideTheFolder) {
  Plug("P5313");
  const std::filesystem::path secret = Scratch() / "secret.txt";
  { std::ofstream(secret) << kSecret; }
  { std::ofstream(Folder() + "/inside.jpg") << "inside"; }
  // The nested file holds the secret's text too, so the body check below also notices a leak from
  // a subfolder.
  std::filesystem::create_directories(Folder() + "/sub");
  { std::ofstream(Folder() + "/sub/deeper.jpg") << kSecret; }
  // The links have plain names, so a check of the name alone would let them through.
  std::filesystem::create_symlink(secret, Folder() + "/link.jpg");
  std::filesystem::create_symlink(Scratch(), Folder() + "/linked-folder");
  ASSERT_EQ(mkfifo((Folder() + "/pipe").c_str(), 0600), 0);
  Start({"--no-liveview"});

  EXPECT_EQ(RawGet(Port(), "/pictures/inside.jpg").body, "inside");

  struct Case {
    const char* target;
    int status;
  };
  // 400 is for a name that, once decoded, is not one plain component: "..%2fsecret.txt" becomes
  // "../secret.txt". 403 is for an existing entry that is a link, a folder or a FIFO, 404 for a
  // missing file or a path outside /pictures/.
  const Case cases[] = {
      {"/pictures/../secret.txt", 400},
      {"/pictures/..%2fsecret.txt", 400},
      {"/pictures/%2e%2e/secret.txt", 400},
      {"/pictures/%2E%2E%2Fsecret.txt", 400},
      {"/pictures/..", 400},
      {"/pictures/%2e%2e", 400},
      {"/pictures/.", 400},
      {"/pictures/", 400},
      {"/pictures//etc/passwd", 400},
      {"/pictures/%2Fetc%2Fpasswd", 400},
      {"/pictures/sub/deeper.jpg", 400},
      {"/pictures/sub%2Fdeeper.jpg", 400},
      {"/pictures/..%5Csecret.txt", 400},
      {"/pictures/inside.jpg%00.txt", 400},
      {"/pictures/linked-folder%2Fsecret.txt", 400},
      {"/pictures/link.jpg", 403},
      {"/pictures/linked-folder", 403},
      {"/pictures/sub", 403},
      {"/pictures/pipe", 403},
      {"/pictures/missing.jpg", 404},
      {"/../secret.txt", 404},
      {"/secret.txt", 404},
  };
  for (const Case& c : cases) {
    const RawAnswer answer = RawGet(Port(), c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_THAT(answer.body, Not(HasSubstr(kSecret))) << c.target;
  }
  // Still answering after all of them (the FIFO did not hang a worker).
  EXPECT_EQ(RawGet(Port(), "/pictures/inside.jpg").status, 200);
}

TEST(ServePictureNames, OnlyOnePlainComponentNamesAFile) {
  for (const char* name : {"DSC_0001.JPG", "a", "picture with spaces.jpg", "x..y", "ü.jpg"}) {
    EXPECT_TRUE(cli::IsPlainFileName(name)) << name;
  }
  // The explicit length 3 keeps the NUL and the b, where the string would otherwise end after the
  // a. 256 characters is one more than common file systems allow in a name.
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string(".hidden"),
                                 std::string("a/b"), std::string("/etc"), std::string("a\\b"),
                                 std::string("a\nb"), std::string("a\0b", 3), std::string(256, 'x')}) {
    EXPECT_FALSE(cli::IsPlainFileName(name)) << name;
  }
}

}  // namespace
}  // namespace lumacord::test
