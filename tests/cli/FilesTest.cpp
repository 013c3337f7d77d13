// files list / get / get-all / thumb / delete against a simulated camera
// whose two cards hold their pictures in DCIM/100VARKO: names, paths and
// handles, what the folder holds already, deleting only what was fetched,
// protection, and Ctrl-C.
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "CliFixture.h"
#include "Describe.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The camera's files (folders left out), by handle.
struct CardFile {
  uint32_t handle;
  std::string name;
  uint64_t size;
};

std::vector<CardFile> CardFiles(const sim::Camera& camera) {
  std::vector<CardFile> files;
  for (uint32_t handle : camera.ObjectHandles()) {
    const auto object = camera.Object(handle);
    if (object && !object->IsFolder()) files.push_back({handle, object->info.filename, object->Size()});
  }
  return files;
}

std::vector<uint8_t> Content(const sim::Camera& camera, uint32_t handle) {
  const auto object = camera.Object(handle);
  std::vector<uint8_t> bytes;
  object->AppendContent(0, static_cast<size_t>(object->Size()), bytes);
  return bytes;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, 'x');
}

std::string HexHandle(uint32_t handle) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", handle);
  return text;
}

// Every folder and file of both cards is listed with its path, size and
// handle, in the table and the document; --storage and --folder narrow it.
TEST_F(CliTest, FilesListShowsFoldersAndEveryFileWithItsPath) {
  auto camera = Plug("P5313");
  camera->AddPictures(ptp::kStorageSlot1, 3, 1);
  const std::vector<CardFile> files = CardFiles(*camera);
  ASSERT_EQ(files.size(), 7u);

  const CliResult json = Run({"files", "list", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json objects = json.Json()["objects"];
  std::map<uint32_t, nlohmann::json> byHandle;
  size_t folders = 0;
  for (const auto& object : objects) {
    if (object["folder"].get<bool>()) {
      ++folders;
      EXPECT_THAT(object["path"].get<std::string>(), ::testing::AnyOf("DCIM", "DCIM/100VARKO"));
    } else {
      byHandle[object["handle"].get<uint32_t>()] = object;
    }
  }
  EXPECT_EQ(folders, 4u);  // DCIM and DCIM/100VARKO on each card
  ASSERT_EQ(byHandle.size(), files.size());
  const CliResult text = Run({"files", "list"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("DCIM/100VARKO/\n"));
  unsigned protectedCount = 0;
  for (const CardFile& file : files) {
    const nlohmann::json& object = byHandle[file.handle];
    EXPECT_EQ(object["path"], "DCIM/100VARKO/" + file.name);
    EXPECT_EQ(object["size"], file.size);
    protectedCount += object["protected"].get<bool>();
    EXPECT_THAT(text.out, HasSubstr(HexHandle(file.handle)));
    EXPECT_THAT(text.out, HasSubstr("DCIM/100VARKO/" + file.name));
  }
  EXPECT_EQ(protectedCount, 1u);
  EXPECT_THAT(text.out, HasSubstr("(protected)"));

  const CliResult narrow = Run({"files", "list", "--json", "--storage", "0x00020001", "--folder", "DCIM/100VARKO"});
  ASSERT_EQ(narrow.exitCode, 0) << narrow.err;
  size_t slot2Files = 0;
  for (const CardFile& file : files) slot2Files += camera->Object(file.handle)->info.storageId == ptp::kStorageSlot2;
  size_t listed = 0;
  const nlohmann::json narrowObjects = narrow.Json()["objects"];
  for (const auto& object : narrowObjects) {
    EXPECT_EQ(object["storageId"], ptp::kStorageSlot2);
    listed += !object["folder"].get<bool>();
  }
  EXPECT_EQ(listed, slot2Files);
  const CliResult unknown = Run({"files", "list", "--folder", "DCIM/NOSUCH"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_THAT(unknown.err, HasSubstr("no folder 'DCIM/NOSUCH'"));
}

// An object is named by its file name (any case), its path, or its handle
// in hex or decimal; the file is the camera's bytes.
TEST_F(CliTest, FilesGetFetchesByNamePathAndHandle) {
  auto camera = Plug("P5313");
  const CardFile file = CardFiles(*camera).front();
  std::string lower = file.name;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  const std::string cases[] = {file.name, lower, "DCIM/100VARKO/" + file.name, HexHandle(file.handle),
                               std::to_string(file.handle)};
  for (const std::string& arg : cases) {
    SCOPED_TRACE(arg);
    const std::string folder = Folder("get" + std::to_string(&arg - cases));
    const CliResult result = Run({"files", "get", arg, "--out", folder});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(Files(folder), std::vector<std::string>{file.name});
    EXPECT_EQ(FileBytes(folder + "/" + file.name), Content(*camera, file.handle));
    EXPECT_THAT(result.out, HasSubstr("saved " + folder + "/" + file.name));
  }
  // Several at once on a terminal: one line for the run, files and bytes.
  const std::vector<CardFile> two = {CardFiles(*camera)[1], CardFiles(*camera)[2]};
  const CliResult both = Run({"files", "get", two[0].name, two[1].name, "--out", Folder("both")}, true);
  ASSERT_EQ(both.exitCode, 0) << both.err;
  EXPECT_THAT(both.out, HasSubstr("2 of 2 files  [########################]  100%  " +
                                  cli::BytesText(two[0].size + two[1].size) + " of "));
  const CliResult missing = Run({"files", "get", "NOSUCH.JPG", "--out", Folder("none")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_THAT(missing.err, HasSubstr("no object named 'NOSUCH.JPG'"));
}

// A name on both cards is refused with both candidates; a handle fetches it.
TEST_F(CliTest, FilesGetRefusesAnAmbiguousNameListingTheCandidates) {
  auto camera = Plug("P5313");
  sim::ObjectSpec one, two;
  one.fileName = two.fileName = "SAME.JPG";
  two.storageId = ptp::kStorageSlot2;
  const uint32_t first = camera->AddObject(one), second = camera->AddObject(two);
  const std::string folder = Folder("get");
  const CliResult result = Run({"files", "get", "SAME.JPG", "--out", folder});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, HasSubstr("the name 'SAME.JPG' fits 2 objects"));
  EXPECT_THAT(result.err, HasSubstr(HexHandle(first)));
  EXPECT_THAT(result.err, HasSubstr(HexHandle(second)));
  EXPECT_TRUE(Files(folder).empty());
  const CliResult byHandle = Run({"files", "get", HexHandle(second), "--out", folder});
  ASSERT_EQ(byHandle.exitCode, 0) << byHandle.err;
  EXPECT_EQ(FileBytes(folder + "/SAME.JPG"), Content(*camera, second));
}

// An interrupted import resumes with --new: a file already there with its
// size is passed over, one of another size is fetched beside it under the
// next free name (and counts as there on the next run); --delete deletes
// on the camera only what its run fetched.
TEST_F(CliTest, FilesGetAllNewResumesAPartialImportAndDeletesOnlyWhatItFetched) {
  auto camera = Plug("P5313");
  const std::vector<CardFile> files = CardFiles(*camera);
  ASSERT_EQ(files.size(), 4u);
  const std::string folder = Folder("import");
  {
    const std::vector<uint8_t> bytes = Content(*camera, files[0].handle);
    std::ofstream out(folder + "/" + files[0].name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  WriteFile(folder + "/" + files[1].name, 10);
  const std::string stem = files[1].name.substr(0, files[1].name.size() - 4);

  const CliResult result = Run({"files", "get-all", "--new", "--out", folder, "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json doc = result.Json();
  EXPECT_EQ(doc["files"].size(), 3u);
  ASSERT_EQ(doc["skipped"].size(), 1u);
  EXPECT_EQ(doc["skipped"][0]["handle"], files[0].handle);
  EXPECT_THAT(result.err, HasSubstr(files[1].name + " exists already with another size"));
  EXPECT_EQ(std::filesystem::file_size(folder + "/" + files[1].name), 10u);
  EXPECT_EQ(FileBytes(folder + "/" + stem + "_1.JPG"), Content(*camera, files[1].handle));
  EXPECT_EQ(Files(folder).size(), 5u);

  // Everything is there now: nothing fetched, so nothing deleted.
  const CliResult again = Run({"files", "get-all", "--new", "--delete", "--out", folder});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("0 downloaded, 4 already in " + folder));
  EXPECT_EQ(CardFiles(*camera).size(), 4u);

  // One file gone from the folder: fetched again, and only it deleted.
  std::filesystem::remove(folder + "/" + files[2].name);
  const CliResult third = Run({"files", "get-all", "--new", "--delete", "--out", folder});
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_THAT(third.out, HasSubstr("1 downloaded, 3 already in " + folder));
  EXPECT_EQ(CardFiles(*camera).size(), 3u);
  EXPECT_FALSE(camera->Object(files[2].handle).has_value());
  EXPECT_EQ(Files(folder).size(), 5u);
}

// A file of the object's name in the folder is never replaced: skipped
// silently with --skip-existing, else the download takes the next free
// name and says so.
TEST_F(CliTest, FilesGetSkipsOrRenamesBesideAnExistingFile) {
  auto camera = Plug("P5313");
  const CardFile file = CardFiles(*camera).front();
  const std::string stem = file.name.substr(0, file.name.size() - 4);
  const struct {
    bool skip;
    std::vector<std::string> files;
    bool told;
  } cases[] = {{true, {file.name}, false}, {false, {file.name, stem + "_1.JPG"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skip);
    const std::string folder = Folder(c.skip ? "skip" : "rename");
    WriteFile(folder + "/" + file.name, 3);
    std::vector<std::string> args = {"files", "get", file.name, "--out", folder};
    if (c.skip) args.push_back("--skip-existing");
    const CliResult result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Files(folder), c.files);
    EXPECT_EQ(std::filesystem::file_size(folder + "/" + file.name), 3u);
    EXPECT_EQ(result.err.find("exists already") != std::string::npos, c.told) << result.err;
    if (!c.skip) {
      EXPECT_EQ(FileBytes(folder + "/" + stem + "_1.JPG"), Content(*camera, file.handle));
    }
  }
}

// The thumbnail is written as a new JPEG file, and never over one.
TEST_F(CliTest, FilesThumbWritesTheThumbnailAsANewJpeg) {
  auto camera = Plug("P5313");
  const CardFile file = CardFiles(*camera).front();
  const std::string path = (m_scratch / "thumb.jpg").string();
  const CliResult result = Run({"files", "thumb", file.name, "--out", path});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(IsJpeg(path));
  EXPECT_THAT(result.out, HasSubstr("160x120"));
  const CliResult again = Run({"files", "thumb", file.name, "--out", path});
  EXPECT_EQ(again.exitCode, 4);
  EXPECT_TRUE(IsJpeg(path));
}

// Deleting several needs --yes without a terminal to ask on; a protected
// object's refusal names it.
TEST_F(CliTest, FilesDeleteAsksForSeveralAndNamesAProtectedObject) {
  auto camera = Plug("P5313");
  const std::vector<uint32_t> locked = camera->AddPictures(ptp::kStorageSlot1, 1, 1);
  const std::vector<CardFile> files = CardFiles(*camera);
  const std::string a = HexHandle(files[0].handle), b = HexHandle(files[1].handle);
  const struct {
    std::vector<std::string> args;
    int exitCode;
    size_t left;
    const char* message;
  } cases[] = {
      {{"files", "delete", a, b}, 2, 5, "needs --yes"},
      {{"files", "delete", a, b, "--yes"}, 0, 3, ""},
      {{"files", "delete", HexHandle(locked[0])}, 1, 3, " is protected on the camera, not deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(CardFiles(*camera).size(), c.left);
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }
  EXPECT_FALSE(camera->Object(files[0].handle).has_value());
  EXPECT_TRUE(camera->Object(locked[0]).has_value());
}

// Ctrl-C during get-all cancels the download in flight: no temporary file
// stays, nothing after it is fetched, and every picture stays on the camera.
TEST_F(CliTest, FilesGetAllStopsAtCtrlC) {
  auto camera = Plug("P5313");
  camera->StallNext(ptp::oc::GetPartialObject);
  const std::string folder = Folder("import");
  WatchedBuffer err;
  const CliResult result = RunWhile(
      {"files", "get-all", "--delete", "--out", folder},
      [&] {
        if (camera->WaitStalled(std::chrono::seconds(60))) {
          kill(getpid(), SIGINT);
          EXPECT_TRUE(err.WaitFor("Ctrl-C: cancelling"));
        }
        camera->ReleaseStall();
      },
      &err);
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_TRUE(Files(folder).empty());
  EXPECT_EQ(CardFiles(*camera).size(), 4u);
}

// A picture left on the camera by capture is not announced to download;
// its message points to files get-all.
TEST_F(CliTest, DownloadWithNothingAnnouncedPointsToFilesGetAll) {
  Plug("P5313");
  const CliResult result = Run({"download", Folder("in")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("nothing to download (the camera announced no new pictures; its cards hold 4 "
                                    "files: 'lumacord files get-all' fetches them)"));
}

}  // namespace
}  // namespace lumacord::test
