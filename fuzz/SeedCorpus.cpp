// Writes the seed corpora of the fuzz targets: the datasets the simulated
// camera really sends, one file each, under OUTDIR/<target>/<name>.
//
//   make_seed_corpus OUTDIR
//
// Every dataset comes out of a Camera transaction as a host would receive it;
// only the file names of the download_path target are encoded here, from the
// names the simulator's hostile objects carry. Objects are given fixed
// capture dates, so the output is the same on every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fuzz/PtpDatasetKind.h"
#include "sim/Camera.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpString.h"
#include "transport/ptpip/PtpIpPacket.h"

namespace {

using namespace lumacord;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The receive buffers the device offers for each target's dataset; larger
// datasets never reach the decoder.
const std::map<std::string, size_t> kLimits = {
    {"object_info", 256}, {"storage_ids", 16}, {"storage_info", 91}, {"event_list", 1024},
    {"prop_string", 512}, {"ws_responder_cfg", 1024}, {"ws_profile", 10240}, {"prop_desc", 64 * 1024},
};

// Maps a target and a name to the file root_/target/name. The directory is made when a target's
// first file is written, so targets that get nothing leave no directory behind.
class Writer {
 public:
  // Takes the path by value and moves it in; explicit keeps a plain path or string from turning
  // into a Writer by accident.
  explicit Writer(fs::path root) : root_(std::move(root)) {}
  void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    // A dataset over its target's limit is dropped without a message and is not counted. Targets
    // missing from kLimits, such as ptp_datasets and card_objects, take input of any size.
    if (auto limit = kLimits.find(target); limit != kLimits.end() && bytes.size() > limit->second) return;
    fs::create_directories(root_ / target);
    // Names must be unique within a target, because trunc makes a second Put of the same name
    // replace the first. It also lets a rerun overwrite an old corpus in place.
    std::ofstream out(root_ / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++written_;
  }
  // A dataset of the shared codec: its kind byte, then the bytes.
  void PutCodec(fuzz::PtpDatasetKind kind, const std::string& name, const Bytes& bytes) {
    // The braces build a vector of one element holding the kind, not a vector of that many zero
    // bytes. An ObjectInfo dataset, for example, starts with 4, its position in PtpDatasetKind.
    // Reordering that enum would change the meaning of every seed already written.
    Bytes tagged{static_cast<uint8_t>(kind)};
    tagged.insert(tagged.end(), bytes.begin(), bytes.end());
    Put("ptp_datasets", name, tagged);
  }
  int Written() const { return written_; }

 private:
  fs::path root_;
  // Files written so far, over all targets; main prints it at the end.
  int written_ = 0;
};

// One camera-to-host transaction; empty when the camera did not answer OK.
Bytes Get(sim::Camera& camera, uint16_t op, std::vector<uint32_t> params = {}) {
  Bytes data;
  ptp::Response response;
  const auto outcome = camera.Transact(ptp::Request{op, std::move(params)}, ptp::DataPhase::DeviceToHost, nullptr, 0,
                                       data, response);
  // A transaction that gets no response, or one other than OK, ends the whole program with status
  // 1. Callers can therefore use the returned bytes without checking; an empty result means an OK
  // answer that carried no data.
  if (outcome != sim::Outcome::Responded || response.code != ptp::rc::OK) {
    std::fprintf(stderr, "operation 0x%04X failed\n", op);
    std::exit(1);
  }
  return data;
}

// Sends an operation without a data phase and drops both outcome and response. It serves steps
// that change the camera's state, whose effect is then read with Get.
void Run(sim::Camera& camera, uint16_t op, std::vector<uint32_t> params = {}) {
  Bytes data;
  ptp::Response response;
  camera.Transact(ptp::Request{op, std::move(params)}, ptp::DataPhase::None, nullptr, 0, data, response);
}

// Every group of datasets opens a camera of its own with session 1, so removed cards, queued
// events or changed properties in one group do not show up in another.
std::shared_ptr<sim::Camera> OpenCamera(const std::string& model) {
  auto camera = sim::Camera::Create(model);
  Run(*camera, ptp::oc::OpenSession, {1});
  return camera;
}

// Describes a small object with every field that varies between runs pinned: the date reads 2
// January 2024, 03:04:05. Without it the seeds would differ from run to run.
sim::ObjectSpec Spec(const std::string& name, uint16_t format, uint32_t storage = ptp::kStorageSlot1) {
  sim::ObjectSpec spec;
  spec.fileName = name;
  spec.format = format;
  spec.storageId = storage;
  spec.imageWidth = 64;
  spec.imageHeight = 48;
  spec.captureDate = "20240102T030405";
  return spec;
}

// Adds the objects to one camera and writes each ObjectInfo twice: bare for object_info, where the
// 256-byte limit applies, and tagged for ptp_datasets, where none does.
void ObjectDatasets(Writer& out) {
  auto camera = OpenCamera("VARKO P5313");
  const struct {
    const char* name;
    sim::ObjectSpec spec;
  } objects[] = {
      {"jpeg", Spec("DSC_0001.JPG", ptp::fmt::ExifJpeg)},
      {"raw", Spec("DSC_0001.NEF", ptp::fmt::Undefined)},
      {"tiff", Spec("DSC_0002.TIF", ptp::fmt::Tiff)},
      {"movie", Spec("DSC_0003.MOV", ptp::fmt::QuickTime)},
      {"sound", Spec("DSC_0004.WAV", ptp::fmt::VendorWav)},
      {"second_slot", Spec("DSC_0005.JPG", ptp::fmt::ExifJpeg, ptp::kStorageSlot2)},
      {"camera_memory", Spec("DSC_0006.JPG", ptp::fmt::ExifJpeg, sim::kCameraMemoryStorageId)},
      {"no_extension", Spec("README", ptp::fmt::ExifJpeg)},
      {"non_ascii", Spec("\xC3\x84\xE2\x82\xAC_\xF0\x9F\x93\xB7.JPG", ptp::fmt::ExifJpeg)},
  };
  // Handle of the first object added, the plain JPEG, whose dataset is the template for the
  // hostile names below. Zero means not set yet, since 0 is not a valid object handle in PTP.
  uint32_t first = 0;
  for (const auto& object : objects) {
    const uint32_t handle = camera->AddObject(object.spec);
    if (first == 0) first = handle;
    const Bytes info = Get(*camera, ptp::oc::GetObjectInfo, {handle});
    out.Put("object_info", object.name, info);
    out.PutCodec(fuzz::PtpDatasetKind::ObjectInfo, std::string("object_info_") + object.name, info);
  }
  // The hostile names the simulator's AddHostileObjects hands out, each in a
  // real object's dataset (the simulator dates those by its clock).
  const Bytes real = Get(*camera, ptp::oc::GetObjectInfo, {first});
  int n = 0;
  for (const std::string& name : sim::HostileFileNames()) {
    // The template is decoded anew for each name, so each result differs from the JPEG's dataset
    // in the file name alone.
    auto info = ptp::DecodeBytes<ptp::ObjectInfo>(real);
    info->filename = name;
    if (auto bytes = ptp::EncodeBytes(*info)) out.Put("object_info", "hostile_" + std::to_string(n), *bytes);
    // Counts names that could not be encoded as well, so the number in hostile_N stays the name's
    // position in HostileFileNames.
    ++n;
  }
  out.PutCodec(fuzz::PtpDatasetKind::ObjectHandles, "object_handles",
               Get(*camera, ptp::oc::GetObjectHandles, {0xFFFFFFFFu, 0, 0}));
}

// The card datasets (card_objects): a selector byte, then the camera's bytes.
void CardDatasets(Writer& out) {
  auto camera = OpenCamera("VARKO P5313");
  // Prefixes the selector byte that tells the card_objects target which decoder gets the rest.
  // Both handle lists share selector 2 and the three object infos share 3, so one decoder gets
  // several different starting inputs.
  auto put = [&](uint8_t which, const std::string& name, const Bytes& bytes) {
    Bytes tagged{which};
    tagged.insert(tagged.end(), bytes.begin(), bytes.end());
    out.Put("card_objects", name, tagged);
  };
  const uint32_t picture = camera->AddPictures(ptp::kStorageSlot1, 3, 1).front();
  put(0, "storage_ids", Get(*camera, ptp::oc::GetStorageIDs));
  put(1, "storage_info", Get(*camera, ptp::oc::GetStorageInfo, {ptp::kStorageSlot1}));
  // In GetObjectHandles a parent of 0xFFFFFFFF asks for the objects at the root of the store only,
  // while 0 sets no restriction by folder. The next call also passes 0xFFFFFFFF as storage,
  // meaning all stores.
  put(2, "handles_root", Get(*camera, ptp::oc::GetObjectHandles, {ptp::kStorageSlot1, 0, 0xFFFFFFFFu}));
  put(2, "handles_every_folder", Get(*camera, ptp::oc::GetObjectHandles, {0xFFFFFFFFu, 0, 0}));
  const uint32_t folder = camera->FolderHandles().front();
  put(3, "object_info_folder", Get(*camera, ptp::oc::GetObjectInfo, {folder}));
  put(3, "object_info_protected_picture", Get(*camera, ptp::oc::GetObjectInfo, {picture}));
  put(3, "object_info_sample", Get(*camera, ptp::oc::GetObjectInfo, {camera->ObjectHandles().front()}));
  put(4, "thumbnail_jpeg", Get(*camera, ptp::oc::GetThumb, {picture}));
}

// Takes snapshots of one camera while its cards are pulled, so the reads must stay between the
// removals. An ID list takes 4 bytes for the count and 4 for each ID: two cards make 12 bytes, and
// the 16-byte limit leaves room for three IDs.
void StorageDatasets(Writer& out) {
  auto two = OpenCamera("VARKO P5313");
  const Bytes ids = Get(*two, ptp::oc::GetStorageIDs);
  out.Put("storage_ids", "two_cards", ids);
  out.PutCodec(fuzz::PtpDatasetKind::StorageIds, "storage_ids_two_cards", ids);
  const Bytes first = Get(*two, ptp::oc::GetStorageInfo, {ptp::kStorageSlot1});
  out.Put("storage_info", "first_card", first);
  out.PutCodec(fuzz::PtpDatasetKind::StorageInfo, "storage_info_first_card", first);
  two->RemoveCard(1);
  out.Put("storage_ids", "second_card_only", Get(*two, ptp::oc::GetStorageIDs));
  two->RemoveCard(2);
  out.Put("storage_ids", "no_card", Get(*two, ptp::oc::GetStorageIDs));

  // Goes into slot 2 after both cards are out. The dataset has 26 fixed bytes, then the strings at
  // 1 + 8 * 2 = 17 and 1 + 5 * 2 = 11 bytes, terminators included: 54 in all, under the 91-byte
  // limit.
  sim::CardSpec labelled;
  labelled.description = "RO CARD";
  labelled.volumeLabel = "FULL";
  labelled.readOnly = true;
  labelled.freeImages = 0;
  two->InsertCard(2, labelled);
  out.Put("storage_info", "read_only_full", Get(*two, ptp::oc::GetStorageInfo, {ptp::kStorageSlot2}));
}

void EventDatasets(Writer& out) {
  auto camera = OpenCamera("VARKO P5313");
  Run(*camera, ptp::PTP_OC_CAPTURE_IN_MEDIA, {0xFFFFFFFFu, 0});
  Bytes list = Get(*camera, ptp::PTP_OC_GET_EVENT_LIST);
  out.Put("event_list", "capture", list);
  out.PutCodec(fuzz::PtpDatasetKind::EventList, "event_list_capture", list);
  // Read again with no capture in between, so that this list holds nothing new.
  out.Put("event_list", "empty", Get(*camera, ptp::PTP_OC_GET_EVENT_LIST));

  // Both captures happen before the single read, so one list carries the added objects under both
  // vendor codes. The code has to be set before the capture that is to report it.
  camera->SetCaptureKind(sim::CaptureKind::RawPlusJpeg);
  camera->SetObjectAddedEventCode(ptp::PTP_EC_VENDOR_OBJECT_ADDED_A);
  Run(*camera, ptp::PTP_OC_CAPTURE_IN_MEDIA, {0xFFFFFFFFu, 0});
  camera->SetObjectAddedEventCode(ptp::PTP_EC_VENDOR_OBJECT_ADDED_B);
  Run(*camera, ptp::PTP_OC_CAPTURE_IN_MEDIA, {0xFFFFFFFFu, 0});
  out.Put("event_list", "raw_and_jpeg_twice", Get(*camera, ptp::PTP_OC_GET_EVENT_LIST));

  // These entries are queued by hand to get an order the captures above do not ask for, with
  // completion ahead of the added object.
  camera->EnqueueEventListEntry(ptp::ec::CaptureComplete, 0);
  camera->EnqueueEventListEntry(ptp::ec::ObjectAdded, 0xDEAD0001u);  // a handle the camera does not have
  camera->EnqueueEventListEntry(ptp::ec::StoreFull, ptp::kStorageSlot1);
  camera->EnqueueEventListEntry(ptp::ec::DevicePropChanged, ptp::dpc::BatteryLevel);
  out.Put("event_list", "complete_first_then_store_full", Get(*camera, ptp::PTP_OC_GET_EVENT_LIST));
}

void PropertyDatasets(Writer& out) {
  auto camera = OpenCamera("VARKO P5313");
  // The longest text is chosen to fit: a PTP string has a count byte and two bytes per character,
  // terminator included, so 254 characters take 1 + 255 * 2 = 511 bytes, one less than the
  // prop_string limit. The non-ASCII literal is split before its "e", which the hex escape would
  // otherwise swallow as another digit.
  const struct {
    const char* name;
    std::string text;
  } comments[] = {
      {"abc", "ABC"},
      {"forty_characters", std::string(40, 'C')},
      {"empty", ""},
      {"non_ascii", "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x93\xB7"},
      {"longest", std::string(254, 'x')},
  };
  for (const auto& comment : comments) {
    camera->SetPropertyString(ptp::PTP_DPC_IMAGE_COMMENT, comment.text);
    out.Put("prop_string", comment.name, Get(*camera, ptp::oc::GetDevicePropValue, {ptp::PTP_DPC_IMAGE_COMMENT}));
  }
  // The explicit uint16_t gives the braced list one element type, which the loop needs to deduce
  // it.
  for (uint16_t code : {uint16_t{ptp::PTP_DPC_IMAGE_COMMENT}, uint16_t{ptp::dpc::FNumber},
                        uint16_t{ptp::dpc::BatteryLevel}, uint16_t{ptp::PTP_DPC_SHUTTER_SPEED}}) {
    char name[32];
    std::snprintf(name, sizeof name, "prop_desc_%04X", code);
    out.PutCodec(fuzz::PtpDatasetKind::DevicePropDesc, name, Get(*camera, ptp::oc::GetDevicePropDesc, {code}));
  }
  out.PutCodec(fuzz::PtpDatasetKind::DeviceInfo, "device_info", Get(*camera, ptp::oc::GetDeviceInfo));
}

// Every description the models give, in manual and in program mode (the
// aperture and the shutter speeds read-only), with the clock at a fixed time.
void PropertyDescriptions(Writer& out) {
  for (const char* model : {"VARKO P5313", "VARKO W 8", "BRISKEL A", "VARKO P4"}) {
    auto camera = OpenCamera(model);
    // The clock's description includes its current value, so it is fixed before any description is
    // read.
    camera->SetPropertyString(ptp::dpc::DateTime, "20240102T030405");
    std::string prefix = model;
    // Makes the model usable in a file name: "VARKO W 8" becomes "VARKO_W_8".
    for (char& c : prefix) c = c == ' ' ? '_' : c;
    for (uint64_t program : {1, 2}) {
      // Set before the inner loop, because the descriptions read there depend on the mode.
      camera->SetPropertyValue(ptp::dpc::ExposureProgramMode, program);
      for (uint16_t code : camera->DeviceInfo().devicePropertiesSupported) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%04X%s", prefix.c_str(), code, program == 2 ? "_program" : "");
        const bool settability = code == ptp::dpc::FNumber || code == ptp::dpc::ExposureTime ||
                                 code == ptp::PTP_DPC_SHUTTER_SPEED;
        // The first pass writes every supported property. The second writes only the three whose
        // settability changes with the mode, under a name ending in _program, so the manual
        // version is kept and the rest are not duplicated.
        if (program == 1 || settability) out.Put("prop_desc", name, Get(*camera, ptp::oc::GetDevicePropDesc, {code}));
      }
    }
  }
}

void LiveViewDatasets(Writer& out) {
  auto camera = OpenCamera("VARKO P5313");
  // A small picture keeps the seeds short, which helps the fuzzer run and mutate them quickly.
  camera->SetLiveViewSize(64, 48);
  Run(*camera, ptp::PTP_OC_START_LIVE_VIEW);
  camera->SetLiveViewPadding(0);
  const Bytes frame = Get(*camera, ptp::PTP_OC_GET_LIVE_VIEW_IMAGE);
  out.Put("live_view", "frame", frame);
  // The whole frame is passed, so the header decoder also sees bytes following the header.
  out.PutCodec(fuzz::PtpDatasetKind::LiveViewHeader, "live_view_header", frame);
  camera->SetLiveViewPadding(64);
  out.Put("live_view", "frame_with_padding", Get(*camera, ptp::PTP_OC_GET_LIVE_VIEW_IMAGE));
  // Cuts the frame after 386 bytes, so no picture data follows. The frame must be at least that
  // long for this range to be valid.
  out.Put("live_view", "header_only", Bytes(frame.begin(), frame.begin() + 386));
}

void WirelessDatasets(Writer& out) {
  auto camera = OpenCamera("VARKO P3");
  const Bytes sample = Get(*camera, ptp::PTP_OC_WS_GET_PROFILE, {0});
  out.Put("ws_profile", "sample", sample);
  out.PutCodec(fuzz::PtpDatasetKind::WsProfile, "ws_profile_sample", sample);

  // Fills the strings and the pair list to get a large dataset. The five long strings have 1018
  // characters together, about 2 KB at two bytes each, so the result stays well below the 10240
  // bytes above which Put would drop it.
  ptp::WsProfile full;
  full.datasetVersion = 2;
  full.profileName = std::string(127, 'N');
  full.createdDate = "20240101T000000";
  full.modifiedDate = "20241231T235959";
  full.ssid = std::string(127, 'S');
  full.encryptionKey = std::string(255, 'K');
  full.ftpServerName = std::string(254, 'F');
  // The literal is split because a hex escape takes every hex digit that follows, and "be" would
  // be read as part of \xBC.
  full.ftpServerPath = "/\xC3\xBC" "ber/pfad";
  full.ftpUserId = "user";
  full.ftpPassword = std::string(255, 'P');
  full.ftpProxyServerName = "proxy.example.invalid";
  for (int i = 0; i < 7; ++i) {
    ptp::WsPair pair;
    // Gives each pair an ID of its own: all bytes 0x10 for the first, 0x16 for the seventh.
    pair.deviceId.fill(static_cast<uint8_t>(0x10 + i));
    pair.friendlyName = "phone " + std::to_string(i);
    full.pairs.push_back(pair);
  }
  camera->SetWirelessProfile(1, full);
  out.Put("ws_profile", "full_seven_pairs", Get(*camera, ptp::PTP_OC_WS_GET_PROFILE, {1}));
  camera->SetWirelessProfile(2, ptp::WsProfile{});
  out.Put("ws_profile", "empty", Get(*camera, ptp::PTP_OC_WS_GET_PROFILE, {2}));

  const Bytes responder = Get(*camera, ptp::PTP_OC_WS_GET_RESPONDER_CFG);
  out.Put("ws_responder_cfg", "sample", responder);
  out.PutCodec(fuzz::PtpDatasetKind::WsResponderConfig, "ws_responder_cfg_sample", responder);
  // Starts from the camera's present configuration, so only the name differs from the sample.
  ptp::WsResponderConfig named = camera->ResponderConfig();
  named.friendlyName = std::string(200, 'R');
  camera->SetResponderConfig(named);
  out.Put("ws_responder_cfg", "long_name", Get(*camera, ptp::PTP_OC_WS_GET_RESPONDER_CFG));
}

void FileNames(Writer& out) {
  std::vector<std::string> names = sim::HostileFileNames();
  // Adds ordinary names and odd but harmless ones: a doubled extension, a leading dot, dots alone,
  // two dots inside a name and no extension.
  names.insert(names.end(), {"DSC_0001.JPG", "DSC_0001.JPG.JPG", ".hidden", "...", "a..b.NEF", "noext"});
  int n = 0;
  for (const std::string& name : names) {
    ptp::ByteWriter writer;
    // A name that cannot be encoded as a PTP string is skipped before n advances, so these files
    // are numbered without gaps, unlike the hostile_N ones.
    if (!ptp::WritePtpString(writer, name)) continue;
    out.Put("download_path", "name_" + std::to_string(n++), writer.Take());
  }
}

// Writes headers alone, 12 bytes each, though the length field counts what would follow: 16 is the
// header and one 4-byte parameter, 212 the header and 200 bytes of data.
void Codec(Writer& out) {
  const struct {
    const char* name;
    uint16_t type, code;
    uint32_t length;
  } headers[] = {{"container_command", 1, ptp::oc::GetObjectInfo, 16},
                 {"container_data", 2, ptp::oc::GetObjectInfo, 12 + 200},
                 {"container_response", 3, ptp::rc::OK, 12},
                 {"container_event", 4, ptp::ec::ObjectAdded, 16}};
  for (const auto& h : headers) {
    ptp::ByteWriter writer;
    ptp::ContainerHeader header{h.length, h.type, h.code, 7};
    ptp::Encode(writer, header);
    out.PutCodec(fuzz::PtpDatasetKind::ContainerHeader, h.name, writer.Take());
  }
}

// PTP/IP packets as each side receives them, carrying the simulator's
// datasets; one stream per file, packets one after another.
class Stream {
 public:
  // Returns the stream itself so that packets can be chained in the order they go over the wire,
  // also on a temporary Stream().
  template <typename T>
  Stream& Add(const T& packet) {
    const std::vector<uint8_t> bytes = ptpip::EncodePacket(packet);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A data phase: Start Data, then the bytes in one Data and one End Data.
  Stream& DataPhase(uint32_t transaction, const Bytes& data) {
    Add(ptpip::StartData{transaction, data.size()});
    // Rounds down, so the odd byte goes into End Data: 5 bytes split into 2 and 3, and a single
    // byte leaves the Data packet empty.
    const size_t half = data.size() / 2;
    Add(ptpip::DataPacket{transaction, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(half))});
    return Add(ptpip::EndData{transaction, Bytes(data.begin() + static_cast<std::ptrdiff_t>(half), data.end())});
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

void PtpIpStreams(Writer& out) {
  auto camera = OpenCamera("VARKO P3");
  ptpip::Guid guid;
  for (size_t i = 0; i < guid.bytes.size(); ++i) guid.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  const Bytes deviceInfo = Get(*camera, ptp::oc::GetDeviceInfo);
  const Bytes profile = Get(*camera, ptp::PTP_OC_WS_GET_PROFILE, {0});
  const Bytes objectInfo = Get(*camera, ptp::oc::GetObjectInfo, {camera->AddObject(Spec("DSC_0007.JPG", ptp::fmt::ExifJpeg))});

  using Response = ptpip::OperationResponse;
  // What a host receives on the command connection: transactions 0 and 2 bring data and then a
  // response, 1 a response alone, 3 a busy answer, and 4 is cancelled without a response.
  Stream session;
  session.Add(ptpip::InitCommandAck{1, guid, "VARKO P3", ptpip::kProtocolVersion})
      .DataPhase(0, deviceInfo)
      .Add(Response{ptp::rc::OK, 0, {}})
      .Add(Response{ptp::rc::OK, 1, {}})
      .DataPhase(2, objectInfo)
      .Add(Response{ptp::rc::OK, 2, {}})
      .Add(Response{ptp::rc::DeviceBusy, 3, {}})
      .Add(ptpip::Cancel{4});
  out.Put("ptpip_initiator", "command_connection", session.bytes());
  Stream events;
  events.Add(ptpip::InitEventAck{})
      .Add(ptpip::EventPacket{ptp::ec::ObjectAdded, 2, {0x00010001}})
      .Add(ptpip::EventPacket{ptp::ec::CaptureComplete, ptpip::kNoTransaction, {}})
      .Add(ptpip::ProbeRequest{})
      .Add(ptpip::ProbeResponse{});
  out.Put("ptpip_initiator", "event_connection", events.bytes());
  out.Put("ptpip_initiator", "init_fail", Stream().Add(ptpip::InitFail{ptpip::kInitFailBusy}).bytes());

  using Request = ptpip::OperationRequest;
  // The opposite direction, as a camera receives it. The data phase must carry the number of the
  // request that announced it, here 1, and its payload is the profile read from the camera above.
  // Transaction 2 is cancelled right after its request.
  Stream commands;
  commands.Add(ptpip::InitCommandRequest{guid, "host", ptpip::kProtocolVersion})
      .Add(Request{ptpip::kNoDataOrDataIn, ptp::oc::GetDeviceInfo, 0, {}})
      .Add(Request{ptpip::kNoDataOrDataIn, ptp::oc::OpenSession, 0, {1}})
      .Add(Request{ptpip::kDataOut, ptp::PTP_OC_WS_SET_PROFILE, 1, {0, 0}})
      .DataPhase(1, profile)
      .Add(Request{ptpip::kNoDataOrDataIn, ptp::oc::GetPartialObject, 2, {0x00010001, 0, 0xF00000}})
      .Add(ptpip::Cancel{2})
      .Add(ptpip::ProbeResponse{});
  out.Put("ptpip_responder", "command_connection", commands.bytes());
  out.Put("ptpip_responder", "event_connection",
          Stream().Add(ptpip::InitEventRequest{1}).Add(ptpip::ProbeRequest{}).bytes());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  Writer out(argv[1]);
  // A failed Get in any of these groups ends the program at once, and files written by then stay
  // in OUTDIR.
  ObjectDatasets(out);
  StorageDatasets(out);
  CardDatasets(out);
  EventDatasets(out);
  PropertyDatasets(out);
  LiveViewDatasets(out);
  WirelessDatasets(out);
  FileNames(out);
  Codec(out);
  PtpIpStreams(out);
  PropertyDescriptions(out);  // last: the cameras it makes take serial numbers from the others'
  std::printf("%d seed inputs written to %s\n", out.Written(), argv[1]);
  return 0;
}
