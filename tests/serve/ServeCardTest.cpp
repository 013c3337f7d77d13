// The camera's cards over HTTP against a simulated camera with folders and
// hundreds of pictures: the listing in pages, newest first; thumbnails as
// the camera gives them; downloads into the folder under free names;
// deletion, and its refusal for a protected file; requests that name no
// listed file never reach the camera; query values out of bounds.
#include <algorithm>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "ServeFixture.h"
#include "ServePictures.h"
#include "sim/Content.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
namespace oc = ptp::oc;
namespace rc = ptp::rc;

// Read in binary so the bytes compare exactly with the camera's. A file that cannot be opened
// gives an empty string rather than an error, so comparing it with a picture's content fails.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "0x2002", as the answers give a response code.
std::string HexText(uint16_t code) {
  // Eight bytes suffice: "0x", at most four digits for a 16-bit value and the closing zero make
  // seven.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", code);
  return text;
}

class ServeCardTest : public ServeTest {
 protected:
  // The base fixture is set up before the camera is plugged in. The server is not started here:
  // the tests call Start themselves, which lets them fill the card first.
  void SetUp() override {
    ServeTest::SetUp();
    m_camera = Plug("P5313");
  }

  // The camera's files, newest first (by capture date, then handle).
  std::vector<uint32_t> NewestFirst() const {
    std::vector<uint32_t> handles = m_camera->ObjectHandles();
    // Returns the date by value, so it outlives the object looked up. Dates compare as text, which
    // is also time order because the form has a fixed width: "20260101T093030" sorts after
    // "20260101T090000".
    auto date = [&](uint32_t h) { return m_camera->Object(h)->info.captureDate; };
    std::sort(handles.begin(), handles.end(), [&](uint32_t a, uint32_t b) {
      // Files with the same date fall back to the higher handle first. Handles differ, so the
      // order is fully determined and can be compared element by element with the server's.
      return date(a) != date(b) ? date(a) > date(b) : a > b;
    });
    return handles;
  }
  // Gives the object's whole content, from byte 0 to its size, for comparison with saved or served
  // files. The handle must still be on the camera: the lookup is dereferenced without a check.
  std::string Content(uint32_t handle) const {
    const auto object = m_camera->Object(handle);
    std::vector<uint8_t> bytes;
    object->AppendContent(0, static_cast<size_t>(object->Size()), bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  uint32_t FolderNamed(const std::string& name) const {
    for (const uint32_t h : m_camera->FolderHandles()) {
      if (m_camera->Object(h)->info.filename == name) return h;
    }
    // Zero stands for "no such folder"; callers must test for it before using the result as a
    // parent.
    return 0;
  }
  // Whether the camera was asked anything about an object since ClearTrace.
  bool ObjectReached() const {
    // GetObjectHandles is not among the codes below, so reading the listing does not count as
    // reaching an object.
    const std::vector<uint16_t> codes = m_camera->TraceCodes();
    return std::any_of(codes.begin(), codes.end(), [](uint16_t code) {
      return code == oc::GetObjectInfo || code == oc::GetObject || code == oc::GetThumb ||
             code == oc::DeleteObject || code == oc::GetPartialObject;
    });
  }

  // The same camera the server talks to. Tests change its card, force its responses and read its
  // trace directly, beside the HTTP requests.
  std::shared_ptr<sim::Camera> m_camera;
};

TEST_F(ServeCardTest, TheCardsFilesArePagedNewestFirstWithoutTheirFolders) {
  m_camera->AddPictures(ptp::kStorageSlot1, 230);
  // Another folder whose files' dates fall among the others' (and their
  // handles after all of them): the dates order them, not the handles.
  const uint32_t dcim = FolderNamed("DCIM");
  ASSERT_NE(dcim, 0u);
  const uint32_t folder = m_camera->AddFolder(ptp::kStorageSlot1, dcim, "101VARKO");
  ASSERT_NE(folder, 0u);
  // The first and third dates are out of time order, so sorting by handle would place them
  // wrongly. The second is the oldest on the whole card, which the check of the last entry below
  // relies on.
  for (const char* date : {"20260101T093030", "20251231T120000", "20260101T090000"}) {
    sim::ObjectSpec spec;
    spec.parent = folder;
    spec.captureDate = date;
    ASSERT_NE(m_camera->AddObject(spec), 0u);
  }
  Start({"--no-liveview"});

  const std::vector<uint32_t> expected = NewestFirst();
  // With at least 236 files, pages of 50 need five requests, so full pages and a shorter last one
  // are both covered.
  ASSERT_GT(expected.size(), 235u);
  std::vector<uint32_t> listed;
  int status = 0;
  uint64_t version = 0;
  for (size_t offset = 0; offset < expected.size(); offset += 50) {
    const nlohmann::json page = Get("/api/card?offset=" + std::to_string(offset) + "&limit=50", &status);
    ASSERT_EQ(status, 200) << page.dump();
    EXPECT_EQ(page["total"], expected.size());
    EXPECT_EQ(page["offset"], offset);
    // The last page holds only what is left: of 236 files, the page at offset 200 has 36.
    EXPECT_EQ(page["pictures"].size(), std::min<size_t>(50, expected.size() - offset));
    // The first page's version is the reference. The same version on later pages means they are
    // slices of one reading, so no file can shift between pages.
    if (offset == 0) version = page["version"];
    EXPECT_EQ(page["version"], version) << "the listing is read once";
    for (const nlohmann::json& picture : page["pictures"]) listed.push_back(picture["handle"]);
  }
  // Comparing the joined pages as a whole catches a wrong order as well as files missing or
  // doubled at a page's edge.
  EXPECT_EQ(listed, expected);
  // An offset equal to the total is one past the last file: a valid request with an empty page,
  // not an error.
  EXPECT_TRUE(Get("/api/card?offset=" + std::to_string(expected.size()))["pictures"].empty());

  // What a file's entry holds, as the camera described it.
  const nlohmann::json last = Get("/api/card?offset=" + std::to_string(expected.size() - 1) + "&limit=1");
  ASSERT_EQ(last["pictures"].size(), 1u);
  const nlohmann::json& oldest = last["pictures"][0];
  const auto object = m_camera->Object(expected.back());
  // The camera's "20251231T120000" is given out with separators.
  EXPECT_EQ(oldest["date"], "2025-12-31T12:00:00");
  EXPECT_EQ(oldest["name"], object->info.filename);
  EXPECT_EQ(oldest["size"], object->Size());
  EXPECT_EQ(oldest["format"], "0x3801");
  EXPECT_EQ(oldest["protected"], false);
  EXPECT_EQ(oldest["width"], object->info.imagePixWidth);
  EXPECT_EQ(oldest["height"], object->info.imagePixHeight);

  // Asked again, the listing is not read again; with refresh it is.
  m_camera->ClearTrace();
  Get("/api/card?limit=200");
  EXPECT_THAT(m_camera->TraceCodes(), Not(Contains(oc::GetObjectHandles)));
  const nlohmann::json refreshed = Get("/api/card?refresh=1");
  EXPECT_THAT(m_camera->TraceCodes(), Contains(oc::GetObjectHandles));
  // The version grows with a new reading even though the card's content is unchanged, as the equal
  // total shows.
  EXPECT_GT(refreshed["version"].get<uint64_t>(), version);
  EXPECT_EQ(refreshed["total"], expected.size());
}

TEST_F(ServeCardTest, APictureTheCameraTakesIsListedWithoutARefresh) {
  Start({"--no-liveview"});
  // Asking once before the shutter is pressed makes the server hold a listing, so the later total
  // shows that this listing gained the picture.
  const size_t before = Get("/api/card")["total"];
  const std::vector<uint32_t> taken = m_camera->PressShutter();
  ASSERT_EQ(taken.size(), 1u);
  // The press is noticed by the server in its own time. Waiting for the finished download keeps
  // the listing from being asked for too early.
  ASSERT_TRUE(Eventually([&] { return Get("/api/status")["pictures"] == 1; })) << "the capture was downloaded";
  const nlohmann::json page = Get("/api/card");
  EXPECT_EQ(page["total"], before + 1);
  std::vector<uint32_t> handles;
  for (const nlohmann::json& picture : page["pictures"]) handles.push_back(picture["handle"]);
  EXPECT_THAT(handles, Contains(taken[0]));
}

TEST_F(ServeCardTest, AThumbnailIsTheCamerasJpegAndARefusalIsAnError) {
  const uint32_t handle = m_camera->AddPictures(ptp::kStorageSlot1, 3).back();
  Start({"--no-liveview"});
  const std::string path = "/api/card/" + std::to_string(handle) + "/thumb";
  const httplib::Result thumb = Client()->Get(path.c_str());
  ASSERT_TRUE(thumb);
  ASSERT_EQ(thumb->status, 200) << thumb->body;
  EXPECT_EQ(thumb->get_header_value("Content-Type"), "image/jpeg");
  uint32_t width = 0, height = 0;
  // Decoding shows that the body is a complete picture and not just labelled as one, and gives its
  // size.
  ASSERT_TRUE(sim::DecodeJpeg(reinterpret_cast<const uint8_t*>(thumb->body.data()), thumb->body.size(), &width,
                              &height));
  EXPECT_EQ(width, 160u);
  EXPECT_EQ(height, 120u);
  // The body must equal the camera's thumbnail byte for byte, so scaling or encoding it again on
  // the way would fail here.
  const std::vector<uint8_t> cameras = m_camera->Object(handle)->Thumbnail();
  EXPECT_EQ(thumb->body, std::string(cameras.begin(), cameras.end()));

  struct Case {
    uint16_t response;
    int status;
    const char* reason;
  };
  // The camera's response code chooses the HTTP status: a missing thumbnail is 404, a busy camera
  // 503, and a general error 502 because the fault lies behind the server.
  const Case cases[] = {{rc::GeneralError, 502, "refused"}, {rc::NoThumbnailPresent, 404, "no-thumbnail"},
                        {rc::DeviceBusy, 503, "busy"}};
  for (const Case& c : cases) {
    // A forced response is used up by one request, so each round starts afresh and the plain
    // request after the loop succeeds.
    m_camera->ForceResponse(oc::GetThumb, c.response);
    int status = 0;
    const nlohmann::json refused = Get(path, &status);
    EXPECT_EQ(status, c.status) << c.reason;
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["reason"], c.reason);
    EXPECT_EQ(refused["responseCode"], HexText(c.response)) << c.reason;
  }
  EXPECT_EQ(Client()->Get(path.c_str())->status, 200) << "refused once";
}

TEST_F(ServeCardTest, ADownloadLandsInTheFolderUnderAFreeName) {
  const uint32_t handle = m_camera->AddPictures(ptp::kStorageSlot1, 2).front();
  Start({"--no-liveview"});
  const std::string name = m_camera->Object(handle)->info.filename;
  const std::string path = "/api/card/" + std::to_string(handle) + "/download";
  int status = 0;
  const nlohmann::json first = Post(path, &status);
  ASSERT_EQ(status, 200) << first.dump();
  EXPECT_EQ(first["picture"]["name"], name);
  EXPECT_EQ(first["picture"]["url"], "/pictures/" + name);
  EXPECT_EQ(first["picture"]["bytes"], m_camera->Object(handle)->Size());
  EXPECT_EQ(FileText(Folder() + "/" + name), Content(handle));

  const nlohmann::json second = Post(path, &status);
  ASSERT_EQ(status, 200) << second.dump();
  // Drops the four characters of ".JPG" and adds the counter before the extension: DSC_0001.JPG
  // becomes DSC_0001_1.JPG.
  const std::string next = name.substr(0, name.size() - 4) + "_1.JPG";
  EXPECT_EQ(second["picture"]["name"], next);
  EXPECT_EQ(FileText(Folder() + "/" + next), Content(handle));
  EXPECT_EQ(FileText(Folder() + "/" + name), Content(handle)) << "the first is not replaced";
  EXPECT_EQ(RawGet(Port(), "/pictures/" + next).body, Content(handle));
  EXPECT_TRUE(m_camera->Object(handle).has_value()) << "the camera keeps its copy";

  // Downloads asked for from the card join the list of new pictures, in the order they were saved.
  const nlohmann::json pictures = Get("/api/pictures")["pictures"];
  ASSERT_EQ(pictures.size(), 2u) << pictures.dump();
  EXPECT_EQ(pictures[0]["name"], name);
  EXPECT_EQ(pictures[1]["name"], next);
}

TEST_F(ServeCardTest, ADeletedFileLeavesTheCardAndAProtectedOneIsRefused) {
  const std::vector<uint32_t> handles = m_camera->AddPictures(ptp::kStorageSlot1, 3, 1);
  // The refusal below depends on the first of the three being the protected one.
  const uint32_t locked = handles[0], plain = handles[1], vanishing = handles[2];
  Start({"--no-liveview"});
  const size_t total = Get("/api/card")["total"];

  int status = 0;
  const nlohmann::json deleted = Post("/api/card/" + std::to_string(plain) + "/delete", &status);
  ASSERT_EQ(status, 200) << deleted.dump();
  // The answer already carries the lowered total, so the client need not ask for the listing to
  // learn it.
  EXPECT_EQ(deleted["total"], total - 1);
  EXPECT_FALSE(m_camera->Object(plain).has_value());
  std::vector<uint32_t> listed;
  // 200 is the largest page accepted. The count below holds only while the whole card fits in one
  // page.
  const nlohmann::json after = Get("/api/card?limit=200");
  for (const nlohmann::json& picture : after["pictures"]) listed.push_back(picture["handle"]);
  EXPECT_THAT(listed, Not(Contains(plain)));
  EXPECT_EQ(listed.size(), total - 1);
  // The file has left the listing, so a second deletion fails at the lookup with "not-on-card". A
  // file still listed but missing on the camera gives "gone" instead, as below.
  EXPECT_EQ(Post("/api/card/" + std::to_string(plain) + "/delete", &status)["reason"], "not-on-card");
  EXPECT_EQ(status, 404);

  // The successful deletion above left a DeleteObject in the trace; without clearing it the check
  // below would fail.
  m_camera->ClearTrace();
  const nlohmann::json refused = Post("/api/card/" + std::to_string(locked) + "/delete", &status);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(refused["reason"], "protected");
  EXPECT_THAT(refused["error"].get<std::string>(), HasSubstr("protected on the camera"));
  EXPECT_THAT(m_camera->TraceCodes(), Not(Contains(oc::DeleteObject)));
  EXPECT_TRUE(m_camera->Object(locked).has_value());

  // Gone on the camera since it was listed: not found, and no longer listed.
  ASSERT_TRUE(m_camera->RemoveObject(vanishing));
  const nlohmann::json gone = Post("/api/card/" + std::to_string(vanishing) + "/download", &status);
  EXPECT_EQ(status, 404) << gone.dump();
  EXPECT_EQ(gone["reason"], "gone");
  // One file less for the deletion and one for the failed download, which dropped the stale entry
  // without a refresh.
  EXPECT_EQ(Get("/api/card")["total"], total - 2);
}

TEST_F(ServeCardTest, HostileNamesAreListedAsTheCameraGaveThemAndSavedUnderSafeOnes) {
  const std::vector<uint32_t> hostile = m_camera->AddHostileObjects();
  Start({"--no-liveview"});
  const nlohmann::json page = Get("/api/card?limit=200");
  for (const uint32_t handle : hostile) {
    const auto listed = std::find_if(page["pictures"].begin(), page["pictures"].end(),
                                     [&](const nlohmann::json& p) { return p["handle"] == handle; });
    ASSERT_NE(listed, page["pictures"].end()) << handle;
    // The listing keeps the camera's name unchanged; only the name on disk is made plain.
    EXPECT_EQ((*listed)["name"], m_camera->Object(handle)->info.filename);
    int status = 0;
    const nlohmann::json saved = Post("/api/card/" + std::to_string(handle) + "/download", &status);
    ASSERT_EQ(status, 200) << saved.dump();
    const std::string name = saved["picture"]["name"];
    EXPECT_TRUE(cli::IsPlainFileName(name)) << name;
    EXPECT_EQ(FileText(Folder() + "/" + name), Content(handle)) << name;
  }
  // The count covers the whole scratch tree. A stray copy would raise it, and one download
  // replacing another would lower it.
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Scratch())) files += entry.is_regular_file();
  EXPECT_EQ(files, hostile.size()) << "nothing outside the folder, nothing in a folder of its own";
}

TEST_F(ServeCardTest, ARequestNamingNoListedFileNeverReachesTheCamera) {
  m_camera->AddPictures(ptp::kStorageSlot1, 2);
  Start({"--no-liveview"});
  // This first request makes the server read the listing, so the handles below can be judged
  // without asking the camera. It also shows that folders are not counted.
  ASSERT_EQ(Get("/api/card")["total"].get<size_t>(), m_camera->ObjectHandles().size());
  const std::string folder = std::to_string(m_camera->FolderHandles().front());
  const std::string unlisted = std::to_string(m_camera->ObjectHandles().back() + 1000);
  m_camera->ClearTrace();
  // One path segment that is no listed file's handle: 404.
  const std::vector<std::string> handles = {unlisted, folder, "0", "4294967295", "99999999999", "-1", "abc",
                                            "0x10", "DSC_0001.JPG", "..", "%2e%2e", "%20", "1%00"};
  // More segments than a handle: the router finds no such request.
  const std::vector<std::string> paths = {"..%2f..%2fetc%2fpasswd", "1%2f2", "../1", "1/../2"};
  for (const char* action : {"thumb", "download", "delete"}) {
    // The std::string makes this a comparison of text; two plain literals would compare as
    // pointers.
    const char* method = action == std::string("thumb") ? "GET" : "POST";
    for (const std::string& handle : handles) {
      const std::string target = "/api/card/" + handle + "/" + action;
      const RawAnswer answer = RawRequest(Port(), method, target);
      EXPECT_EQ(answer.status, 404) << target << " " << answer.body;
      EXPECT_THAT(answer.body, HasSubstr("not-on-card")) << target;
    }
    for (const std::string& path : paths) {
      const std::string target = "/api/card/" + path + "/" + action;
      // (With its length: a request the router does not know waits for a body.)
      const RawAnswer answer = RawRequest(Port(), method, target, "Content-Length: 0\r\n");
      EXPECT_THAT(answer.status, ::testing::AnyOf(400, 404)) << target << " " << answer.body;
    }
  }
  // A listed file, from another site's page: refused before the camera.
  const std::string listed = std::to_string(m_camera->ObjectHandles().back());
  for (const char* action : {"download", "delete"}) {
    const RawAnswer answer =
        RawRequest(Port(), "POST", "/api/card/" + listed + "/" + action, "Origin: http://evil.example\r\n");
    EXPECT_EQ(answer.status, 403) << action;
  }
  // The trace has not been cleared since before the loops, so this one check covers the malformed
  // handles, the longer paths and the foreign requests.
  EXPECT_FALSE(ObjectReached()) << ::testing::PrintToString(m_camera->TraceCodes());
  EXPECT_TRUE(std::filesystem::is_empty(Folder()));
}

TEST_F(ServeCardTest, QueryValuesOutOfBoundsAre400) {
  Start({"--no-liveview"});
  m_camera->ClearTrace();
  // The numeric limits are tested one step outside: 1000000000 is just above the largest offset, 0
  // and 201 just around the allowed page sizes. Unknown and repeated parameters are refused rather
  // than ignored, and "%2D1" is judged after decoding, as -1.
  for (const char* query : {"offset=-1", "offset=abc", "offset=1e3", "offset=1000000000", "offset=", "limit=0",
                            "limit=201", "limit=", "limit=50.5", "refresh=2", "refresh=yes", "sort=name",
                            "offset=1&offset=2", "limit=%2D1"}) {
    const RawAnswer answer = RawGet(Port(), std::string("/api/card?") + query);
    EXPECT_EQ(answer.status, 400) << query << " " << answer.body;
    EXPECT_THAT(answer.body, HasSubstr("bad-request")) << query;
  }
  // No listing has been asked for successfully yet, so a request that got past the checks would
  // have had to read one.
  EXPECT_THAT(m_camera->TraceCodes(), Not(Contains(oc::GetObjectHandles)));
  int status = 0;
  EXPECT_EQ(Get("/api/card?limit=200&offset=0&refresh=0", &status)["limit"], 200);
  EXPECT_EQ(status, 200);
  // The largest accepted offset lies far beyond the card and still gives an empty page, not an
  // error.
  EXPECT_TRUE(Get("/api/card?offset=999999999", &status)["pictures"].empty());
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace lumacord::test
