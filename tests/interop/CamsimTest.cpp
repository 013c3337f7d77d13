// lumacord-camsim's command line: every setting reaches the camera it
// serves (read back over PTP/IP by the library's initiator), wrong command
// lines are refused, --verbose logs what is served, and a signal stops it.
#include <gtest/gtest.h>

#include "Camsim.h"
#include "Client.h"
#include "sim/Content.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/VendorDatasets.h"
#include "transport/ptp/WirelessDatasets.h"

namespace lumacord::interop {
namespace {

using namespace std::chrono_literals;

TEST(PtpipCamsim, EveryDeviceInfoFieldComesFromTheCommandLine) {
  // The operation list is cut to three, but it keeps 0x1002 and 0x1001, which the client uses to
  // open its session and to read the device information.
  Camsim camsim({"--model", "VARKO P4", "--manufacturer", "Lumacord Labs", "--serial-number", "SIM-42",
                 "--device-version", "V2.34", "--standard-version", "110", "--vendor-extension-id", "0",
                 "--vendor-extension-version", "7", "--vendor-extension-desc", "", "--functional-mode", "1",
                 "--operations", "0x1001,0x1002,0x1003", "--events", "0x4002", "--properties", "0x5001",
                 "--capture-formats", "0x3801", "--image-formats", "0x3801,0x380D", "--friendly-name", "Studio cam",
                 "--guid", "00112233-4455-6677-8899-aabbccddeeff"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  Client client(camsim.Port());
  ASSERT_TRUE(client.Connected());
  // The friendly name and GUID come from the responder's side of the connection handshake, not
  // from the DeviceInfo data set read next. The GUID's dashes are only notation: ToHex gives the
  // same 32 digits without them.
  EXPECT_EQ("Studio cam", client.Responder().friendlyName);
  EXPECT_EQ("00112233445566778899aabbccddeeff", client.Responder().guid.ToHex());
  std::optional<ptp::DeviceInfo> info = client.DeviceInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ("VARKO P4", info->model);
  EXPECT_EQ("Lumacord Labs", info->manufacturer);
  EXPECT_EQ("SIM-42", info->serialNumber);
  EXPECT_EQ("V2.34", info->deviceVersion);
  EXPECT_EQ(110, info->standardVersion);
  EXPECT_EQ(0u, info->vendorExtensionId);
  EXPECT_EQ(7, info->vendorExtensionVersion);
  EXPECT_EQ("", info->vendorExtensionDesc);
  EXPECT_EQ(1, info->functionalMode);
  EXPECT_EQ((std::vector<uint16_t>{0x1001, 0x1002, 0x1003}), info->operationsSupported);
  EXPECT_EQ(std::vector<uint16_t>{0x4002}, info->eventsSupported);
  EXPECT_EQ(std::vector<uint16_t>{0x5001}, info->devicePropertiesSupported);
  EXPECT_EQ(std::vector<uint16_t>{0x3801}, info->captureFormats);
  EXPECT_EQ((std::vector<uint16_t>{0x3801, 0x380D}), info->imageFormats);
}

TEST(PtpipCamsim, CardsImagesAndObjectsComeFromTheCommandLine) {
  // Five files result: three samples on slot 1, none on slot 2, and one object added to each card.
  // SCAN.TIF goes onto the read-only card, so that setting limits the initiator and not what the
  // card starts with.
  Camsim camsim({"--card", "slot=1,capacity=8G,free=4G,images=120,label=ONE,description=CF CARD,samples=3",
                 "--card", "slot=2,readonly,samples=0", "--object", "kind=tiff,storage=2,name=SCAN.TIF", "--object",
                 "kind=raw,storage=1,size=2M,name=BIG.NEF,protected"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  Client client(camsim.Port());
  ASSERT_TRUE(client.Connected());
  // The fallbacks turn a failed read or decode into an empty list, so the comparison fails with a
  // readable difference and no empty optional is dereferenced.
  EXPECT_EQ((std::vector<uint32_t>{ptp::kStorageSlot1, ptp::kStorageSlot2}),
            ptp::DecodeBytes<ptp::StorageIds>(client.Read({ptp::oc::GetStorageIDs, {}}).value_or(std::vector<uint8_t>{}))
                .value_or(ptp::StorageIds{})
                .ids);
  std::optional<ptp::StorageInfo> one = ptp::DecodeBytes<ptp::StorageInfo>(
      client.Read({ptp::oc::GetStorageInfo, {ptp::kStorageSlot1}}).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(one);
  // The G suffix is binary: 8G is 8 × 2^30 bytes. In the same way BIG.NEF's 2M is 2 × 2^20, or
  // 2097152 bytes.
  EXPECT_EQ(8ull << 30, one->maxCapacity);
  EXPECT_EQ("ONE", one->volumeLabel);
  EXPECT_EQ("CF CARD", one->storageDescription);
  // The four objects are the three samples and BIG.NEF; SCAN.TIF lies on the other card and
  // doesn't count here.
  EXPECT_EQ(120u - 4u, one->freeSpaceInImages) << "as given, less the four objects put on the card";
  std::optional<ptp::StorageInfo> two = ptp::DecodeBytes<ptp::StorageInfo>(
      client.Read({ptp::oc::GetStorageInfo, {ptp::kStorageSlot2}}).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(two);
  // In PTP an access capability of 0 means read and write, and other values are forms of
  // read-only.
  EXPECT_NE(0, two->accessCapability) << "read-only";

  const std::map<std::string, std::vector<uint8_t>> files = client.Files();
  ASSERT_EQ(5u, files.size());
  EXPECT_EQ(2u << 20, files.at("BIG.NEF").size());
  EXPECT_TRUE(files.count("SCAN.TIF"));
  size_t jpegs = 0;
  for (const auto& [name, bytes] : files) {
    uint32_t width = 0, height = 0;
    // The length test comes first because size() - 4 is unsigned and would wrap around for a
    // shorter name.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".JPG") {
      ++jpegs;
      EXPECT_TRUE(sim::DecodeJpeg(bytes.data(), bytes.size(), &width, &height)) << name;
    }
  }
  EXPECT_EQ(3u, jpegs);
  // BIG.NEF is the last object on the command line and its handle is expected last in the list. If
  // that order changed, the delete would hit an unprotected file and succeed.
  const uint32_t big = client.Handles().back();
  EXPECT_EQ(ptp::rc::ObjectWriteProtected, client.Run({ptp::oc::DeleteObject, {big}}));
}

TEST(PtpipCamsim, CardsCanBeLeftOutOrEmpty) {
  struct Case {
    std::vector<std::string> args;
    size_t storages, objects;
  };
  // Without options the simulator has two cards: "--images 0" empties them but leaves both
  // storages, while "--no-cards" removes the storages themselves. With a single slot all four
  // images must land on it.
  const Case cases[] = {
      {{"--no-cards"}, 0, 0},
      {{"--images", "0"}, 2, 0},
      {{"--images", "4", "--slots", "1"}, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Camsim camsim(c.args);
    ASSERT_TRUE(camsim.Serving()) << camsim.Output();
    Client client(camsim.Port());
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(c.storages, ptp::DecodeBytes<ptp::StorageIds>(
                              client.Read({ptp::oc::GetStorageIDs, {}}).value_or(std::vector<uint8_t>{}))
                              .value_or(ptp::StorageIds{})
                              .ids.size());
    EXPECT_EQ(c.objects, client.Handles().size());
  }
}

TEST(PtpipCamsim, CaptureLiveViewAndBusySettingsComeFromTheCommandLine) {
  Camsim camsim({"--capture-kind", "raw+jpeg", "--image-size", "320x200", "--liveview-size", "160x120",
                 "--liveview-padding", "100", "--busy-after-capture", "2"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  Client client(camsim.Port());
  ASSERT_TRUE(client.Connected());
  // The default cards already hold pictures, so the capture is measured by the growth of the list
  // and not by its total.
  const size_t before = client.Handles().size();
  ASSERT_EQ(ptp::rc::OK, client.Run({ptp::PTP_OC_CAPTURE_IN_MEDIA, {0xFFFFFFFF, 0}}));
  // Each poll uses up one of the two busy answers given by --busy-after-capture, so the third one
  // is OK. Another request placed between the capture and these polls could change what they see.
  EXPECT_EQ(ptp::rc::DeviceBusy, client.Run({ptp::PTP_OC_DEVICE_READY, {}}));
  EXPECT_EQ(ptp::rc::DeviceBusy, client.Run({ptp::PTP_OC_DEVICE_READY, {}}));
  EXPECT_EQ(ptp::rc::OK, client.Run({ptp::PTP_OC_DEVICE_READY, {}}));
  const std::vector<uint32_t> handles = client.Handles();
  ASSERT_EQ(before + 2, handles.size()) << "raw and JPEG";
  // One shot adds two objects, and the JPEG is expected after the raw file. Decoding it checks
  // that the requested size reached the picture itself.
  std::optional<std::vector<uint8_t>> jpeg = client.Read({ptp::oc::GetObject, {handles.back()}});
  ASSERT_TRUE(jpeg);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(sim::DecodeJpeg(jpeg->data(), jpeg->size(), &width, &height));
  EXPECT_EQ(320u, width);
  EXPECT_EQ(200u, height);

  ASSERT_EQ(ptp::rc::OK, client.Run({ptp::PTP_OC_START_LIVE_VIEW, {}}));
  std::optional<std::vector<uint8_t>> frame = client.Read({ptp::PTP_OC_GET_LIVE_VIEW_IMAGE, {}});
  ASSERT_TRUE(frame);
  std::optional<ptp::LiveViewHeader> header = ptp::DecodeBytes<ptp::LiveViewHeader>(*frame);
  ASSERT_TRUE(header);
  EXPECT_EQ(160, header->jpgWidth);
  EXPECT_EQ(120, header->jpgHeight);
  // The frame is a header, then the JPEG, then the padding. This assertion must come before the
  // next line, since end() - 100 would point before the start of a shorter frame.
  ASSERT_GT(frame->size(), ptp::LiveViewHeader::kSize + 100);
  EXPECT_EQ(std::vector<uint8_t>(100, 0), std::vector<uint8_t>(frame->end() - 100, frame->end()));
}

TEST(PtpipCamsim, FaultsComeFromTheCommandLine) {
  // The four faults concern different operations, so they don't disturb each other, and none
  // touches OpenSession, which the client needs to connect.
  Camsim camsim({"--force-response", "0x1001=0x2019", "--force-response", "0x1005=0x2002,always", "--append-data",
                 "0x1004=3", "--override-data", "0x1014=DEADBEEF"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  Client client(camsim.Port());
  ASSERT_TRUE(client.Connected());
  uint16_t code = 0;
  // Connecting sends no GetDeviceInfo, so the single forced answer is still unused when this read
  // meets it. The read after it gets the real data.
  EXPECT_FALSE(client.Read({ptp::oc::GetDeviceInfo, {}}, &code));
  EXPECT_EQ(ptp::rc::DeviceBusy, code);
  EXPECT_TRUE(client.DeviceInfo()) << "once";
  // Repeating the request shows that "always" outlasts the first answer.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(client.Read({ptp::oc::GetStorageInfo, {ptp::kStorageSlot1}}, &code));
    EXPECT_EQ(ptp::rc::GeneralError, code);
  }
  std::optional<std::vector<uint8_t>> ids = client.Read({ptp::oc::GetStorageIDs, {}});
  ASSERT_TRUE(ids);
  // The list is a 4-byte count and two 4-byte IDs, 12 bytes, and the three appended bytes make 15.
  // The raw size is checked because decoding could hide the extra bytes.
  EXPECT_EQ(4u + 8u + 3u, ids->size()) << "two storage IDs and three more bytes";
  // The override replaces the whole data set, and the bytes are compared raw because they don't
  // form a property description.
  EXPECT_EQ((std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}), client.Read({ptp::oc::GetDevicePropDesc, {0x5001}}));

  // Both faults end the connection instead of giving an answer, so each one needs a client of its
  // own. The inner scopes close one client before the next connects to the same simulator.
  Camsim failing({"--fail-transport", "0x1004", "--remove-during-data", "0x1001,10"});
  ASSERT_TRUE(failing.Serving()) << failing.Output();
  {
    Client broken(failing.Port());
    ASSERT_TRUE(broken.Connected());
    EXPECT_EQ(std::nullopt, broken.Read({ptp::oc::GetStorageIDs, {}}));
  }
  {
    Client removed(failing.Port());
    ASSERT_TRUE(removed.Connected()) << "served again after the link broke";
    EXPECT_EQ(std::nullopt, removed.Read({ptp::oc::GetDeviceInfo, {}}));
  }
  // The removal fault is spent as well: the same GetDeviceInfo that ended the previous connection
  // now succeeds.
  Client again(failing.Port());
  ASSERT_TRUE(again.Connected()) << "plugged in again after its removal";
  EXPECT_TRUE(again.DeviceInfo());
}

TEST(PtpipCamsim, WirelessProfilesComeFromTheCommandLine) {
  Camsim camsim({"--model", "VARKO W 8", "--profile",
                 "1:name=OFFICE,ssid=OFFICE-NET,ip=10.1.2.3,mask=16,ftp-server=ftp.example.invalid,ftp-port=2121",
                 "--no-profile", "0", "--srf", "off"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  Client client(camsim.Port());
  ASSERT_TRUE(client.Connected());
  std::optional<std::vector<uint8_t>> data = client.Read({ptp::PTP_OC_WS_GET_PROFILE, {1}});
  ASSERT_TRUE(data);
  std::optional<ptp::WsProfile> profile = ptp::DecodeBytes<ptp::WsProfile>(*data);
  ASSERT_TRUE(profile);
  EXPECT_EQ("OFFICE", profile->profileName);
  EXPECT_EQ("OFFICE-NET", profile->ssid);
  EXPECT_EQ(0x0302010Au, profile->ipAddress);
  EXPECT_EQ(16, profile->subnetMaskLen);
  EXPECT_EQ("ftp.example.invalid", profile->ftpServerName);
  EXPECT_EQ(2121, profile->ftpPort);
  uint16_t code = 0;
  // The code distinguishes an empty slot, which the camera answers with a refusal, from a broken
  // connection, which would leave `code` at 0.
  EXPECT_FALSE(client.Read({ptp::PTP_OC_WS_GET_PROFILE, {0}}, &code));
  EXPECT_EQ(ptp::rc::InvalidParameter, code) << "slot 0 left empty";
  EXPECT_NE(ptp::rc::OK, client.Run({ptp::PTP_OC_INQUIRE_SRF_ENABLE, {}}));
}

TEST(PtpipCamsim, VerboseLogsWhatItServesAndASignalStopsIt) {
  Camsim quiet({});
  Camsim verbose({"--verbose"});
  ASSERT_TRUE(quiet.Serving() && verbose.Serving());
  // Both simulators serve the same request, so its absence from the quiet log below means it
  // wasn't logged, not that it never happened. The client goes out of scope in each round, which
  // ends its session.
  for (Camsim* c : {&quiet, &verbose}) {
    Client client(c->Port());
    ASSERT_TRUE(client.DeviceInfo());
  }
  // The end of the session is awaited before the signal, so the log is complete and the count of
  // one session is settled when the simulator stops.
  ASSERT_TRUE(verbose.process().WaitForLine("ended", 10s));
  EXPECT_EQ(0, quiet.Stop(SIGINT));
  EXPECT_EQ(0, verbose.Stop(SIGTERM));
  const std::string log = verbose.Output();
  // The name and GUID are the ones ClientOptions() sends, so a change there must be repeated here.
  EXPECT_NE(std::string::npos, log.find("initiator \"interop test\" 0f0e0d0c0b0a09080706050403020100")) << log;
  // OpenSession has transaction ID 0 and carries session ID 1 as its parameter; the first request
  // inside the session then has transaction ID 1.
  EXPECT_NE(std::string::npos, log.find("0x1002 OpenSession tid 0 [0x1] -> 0x2001 []")) << log;
  EXPECT_NE(std::string::npos, log.find("0x1001 GetDeviceInfo tid 1 [] -> 0x2001 [], ")) << log;
  EXPECT_NE(std::string::npos, log.find("stopped by SIGTERM after 1 sessions")) << log;
  const std::string plain = quiet.Output();
  EXPECT_EQ(std::string::npos, plain.find("GetDeviceInfo")) << plain;
  EXPECT_NE(std::string::npos, plain.find("stopped by SIGINT")) << plain;
}

TEST(PtpipCamsim, WrongCommandLinesAreRefused) {
  // The last case is wrong only as a combination: an object on storage 2 is fine until the later
  // option leaves a single slot. It can be refused only once the whole line is known.
  const std::vector<std::vector<std::string>> wrong = {
      {"--bogus"},
      {"--slots", "3"},
      {"--card", "slot=9"},
      {"--object", "kind=gif"},
      {"--listen"},
      {"--profile", "x"},
      {"--force-response", "0x1001"},
      {"--image-size", "0x0"},
      {"--guid", "12"},
      {"--object", "storage=2", "--slots", "1"},
  };
  for (const auto& args : wrong) {
    ChildOptions options;
    // Port 0 asks for a free port, so a taken one can't be the reason for the failure.
    options.args = {CamsimPath(), "--listen", "127.0.0.1:0"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    const ChildResult result = RunChild(options, 30s);
    EXPECT_EQ(2, result.exitCode) << args.front() << ": " << result.out;
    EXPECT_NE(std::string::npos, result.out.find("lumacord-camsim: ")) << result.out;
  }
  Camsim first({});
  ASSERT_TRUE(first.Serving());
  ChildOptions taken;
  // The first simulator must still be running here, as it holds the port. The command line itself
  // is valid, so the exit code is 1 and not the 2 of a wrong command line.
  taken.args = {CamsimPath(), "--listen", first.Address()};
  // SO_REUSEADDR does not let a second listener take a port in use.
  EXPECT_EQ(1, RunChild(taken, 30s).exitCode);
  ChildOptions help;
  help.args = {CamsimPath(), "--help"};
  const ChildResult usage = RunChild(help, 30s);
  EXPECT_EQ(0, usage.exitCode);
  EXPECT_NE(std::string::npos, usage.out.find("--remove-during-data")) << usage.out;
}

TEST(PtpipCamsim, ThousandsOfPicturesInFoldersAndTheirFaultsComeFromTheCommandLine) {
  Camsim camsim({"--objects", "3000,protected=1", "--objects", "4,slot=2", "--vanish-after-listing", "1", "--force-response",
                 "0x100A=0x2010"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  Client client(camsim.Port());
  ASSERT_TRUE(client.Connected());
  // The handles are fetched directly because Client::Handles() asks for each object's information
  // and drops those that fail, which would hide the vanished picture. The format filter keeps
  // folders out of the count.
  const auto all = ptp::DecodeBytes<ptp::ObjectHandles>(
      client.Read({ptp::oc::GetObjectHandles, {0xFFFFFFFFu, ptp::fmt::ExifJpeg, 0}}).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(all);
  // Two samples and 3000 pictures on slot 1, then two samples and 4 pictures on slot 2, make 3008.
  // The vanished one is still counted, since it goes only after the listing.
  EXPECT_EQ(all->handles.size(), 2u + 3000 + 2 + 4);
  EXPECT_EQ(ptp::rc::InvalidObjectHandle, client.Run({ptp::oc::GetObjectInfo, {all->handles.back()}})) << "vanished";
  // A parent of 0xFFFFFFFF asks for the objects at the root only, while 0 in the request above
  // asks for those in all folders.
  const auto root = ptp::DecodeBytes<ptp::ObjectHandles>(
      client.Read({ptp::oc::GetObjectHandles, {ptp::kStorageSlot1, 0, 0xFFFFFFFFu}}).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(root);
  ASSERT_EQ(root->handles.size(), 1u) << "DCIM";
  const uint32_t firstMore = all->handles[4];  // after the two sample pictures of each card
  // With protected=1 just the first of the 3000 is protected, so this handle must be exactly that
  // picture. The forced 0x2010 then answers the thumbnail request.
  EXPECT_EQ(ptp::rc::ObjectWriteProtected, client.Run({ptp::oc::DeleteObject, {firstMore}}));
  EXPECT_EQ(ptp::rc::NoThumbnailPresent, client.Run({ptp::oc::GetThumb, {firstMore}}));

  Camsim flat({"--flat", "--images", "1"});
  ASSERT_TRUE(flat.Serving()) << flat.Output();
  Client flatClient(flat.Port());
  ASSERT_TRUE(flatClient.Connected());
  const auto flatRoot = ptp::DecodeBytes<ptp::ObjectHandles>(
      flatClient.Read({ptp::oc::GetObjectHandles, {ptp::kStorageSlot1, 0, 0xFFFFFFFFu}}).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(flatRoot);
  // Handles() leaves out folders, so equality also shows that the single root entry is a file and
  // not a DCIM folder.
  EXPECT_EQ(flatRoot->handles, std::vector<uint32_t>{flatClient.Handles().front()}) << "only its picture, at the root";
}

}  // namespace
}  // namespace lumacord::interop
