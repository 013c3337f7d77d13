/*
 * Checks object content that is computed on demand from a seed and an offset, and the ways the
 * camera delivers it. The tests add objects with a generatedSize, read them whole or in pieces,
 * and compare the bytes with Expected, which takes the object's handle as the seed. The DataLink
 * tests call Transact directly: the link hears the size and may refuse, and the content then goes
 * to its stream, to the room it offers, or to dataOut. DataPlacement tells afterwards where the
 * bytes went.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "sim/Content.h"

namespace lumacord::sim {
namespace {

using testing::SimCamera;
namespace rc = ptp::rc;
namespace oc = ptp::oc;

// Computes the bytes an object with this seed has at the given offset. The offset is counted from
// the start of the object, so a piece from the middle can be checked without making what comes
// before it.
std::vector<uint8_t> Expected(uint32_t seed, uint64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count);
  FillGeneratedContent(seed, offset, bytes.data(), count);
  return bytes;
}

TEST(SimGeneratedContent, FillAndAppendAgreeAndDependOnSeedAndOffset) {
  // Across the pattern's wrap-around (about a mebibyte).
  const uint64_t offset = (1u << 20) - 100;
  std::vector<uint8_t> appended = {7};
  // Appending must keep what the vector holds: the 7 stays in front and the 300 new bytes follow,
  // which makes 301.
  AppendGeneratedContent(5, offset, 300, appended);
  ASSERT_EQ(appended.size(), 301u);
  EXPECT_EQ(appended[0], 7);
  EXPECT_EQ(std::vector<uint8_t>(appended.begin() + 1, appended.end()), Expected(5, offset, 300));
  // A piece starting inside matches the same bytes of the longer one.
  EXPECT_EQ(Expected(5, offset + 120, 50), std::vector<uint8_t>(appended.begin() + 121, appended.begin() + 171));
  EXPECT_NE(Expected(5, 0, 4096), Expected(6, 0, 4096));
  // Consecutive transfer chunks are not copies of each other.
  EXPECT_NE(Expected(5, 0, 4096), Expected(5, 0xF00000, 4096));
}

TEST(SimGeneratedContent, LargeObjectIsServedInPiecesWithoutBeingHeld) {
  SimCamera sim;
  ObjectSpec spec;
  spec.format = ptp::fmt::Undefined;
  spec.fileName = "BIG.NEF";
  spec.generatedSize = 40u << 20;
  const uint32_t h = sim.camera->AddObject(spec);
  ASSERT_NE(h, 0u);
  auto state = sim.camera->Object(h);
  ASSERT_TRUE(state);
  // The object's size is known and counts in its info, but no content is held; each read below
  // makes its own bytes.
  EXPECT_TRUE(state->data.empty());
  EXPECT_EQ(state->Size(), 40u << 20);
  EXPECT_EQ(sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {h}).objectCompressedSize, 40u << 20);

  // What is delivered is the smaller of what was wanted and what is left after the offset. Ten
  // bytes before the end, a request for 0xF00000 bytes gets 10. An offset equal to the size is
  // still OK and gives nothing, while one byte further is refused below.
  struct Case {
    uint32_t offset, wanted;
    size_t delivered;
  };
  const Case cases[] = {
      {0, 0xF00000, 0xF00000},
      {0xF00000, 0xF00000, 0xF00000},
      {(40u << 20) - 10, 0xF00000, 10},  // the last chunk is short
      {40u << 20, 10, 0},
  };
  for (const auto& c : cases) {
    auto part = sim.Read(oc::GetPartialObject, {h, c.offset, c.wanted});
    ASSERT_EQ(part.code(), rc::OK) << c.offset;
    // The response also carries the number of bytes delivered, so an initiator can tell a short
    // last chunk.
    EXPECT_EQ(part.response.params, std::vector<uint32_t>{static_cast<uint32_t>(c.delivered)});
    EXPECT_EQ(part.data, Expected(h, c.offset, c.delivered)) << c.offset;
  }
  EXPECT_EQ(sim.Read(oc::GetPartialObject, {h, (40u << 20) + 1, 10}).code(), rc::InvalidParameter);
}

// A link hears of each data phase's size before it is produced; an
// object's content goes to the room it offers; a data phase that a fault
// changes, one the room is refused for, and every other data phase land in
// dataOut as before, a fault's padding left to the link.
TEST(SimGeneratedContent, ALinkHearsTheSizeFirstAndTakesContentInPlace) {
  SimCamera sim;
  ObjectSpec spec;
  spec.generatedSize = 3u << 20;
  const uint32_t h = sim.camera->AddObject(spec);
  std::vector<uint8_t> target;
  std::vector<uint64_t> announced;
  int rooms = 0;
  bool offer = true;
  DataLink link;
  link.announce = [&](uint64_t total) {
    announced.push_back(total);
    return true;
  };
  // The camera writes straight into this buffer, so target must not be resized until the
  // transaction is over. The zeros filled in first make sure that matching content was written by
  // this very transaction.
  link.room = [&](size_t size) -> uint8_t* {
    ++rooms;
    target.assign(size, 0);
    return offer ? target.data() : nullptr;
  };
  std::vector<uint8_t> dataOut;
  DataPlacement placement;
  // Clears the announced sizes but deliberately neither dataOut nor placement. Both carry over
  // from the call before, so the checks also show that the camera resets them itself.
  auto transact = [&](uint16_t op, std::vector<uint32_t> params) {
    announced.clear();
    ptp::Response response;
    EXPECT_EQ(Outcome::Responded,
              sim.camera->Transact({op, std::move(params)}, ptp::DataPhase::DeviceToHost, nullptr, 0, dataOut, link,
                                   placement, response));
    return response.code;
  };
  ASSERT_EQ(rc::OK, transact(oc::GetPartialObject, {h, 100, 1u << 20}));
  // One data phase is announced once, with its full size, and the content goes to target alone.
  EXPECT_EQ(announced, std::vector<uint64_t>{1u << 20});
  EXPECT_EQ(placement.placed, 1u << 20);
  EXPECT_TRUE(dataOut.empty());
  EXPECT_EQ(target, Expected(h, 100, 1u << 20));
  ASSERT_EQ(rc::OK, transact(oc::GetObject, {h}));
  EXPECT_EQ(placement.placed, 3u << 20);
  EXPECT_EQ(target, Expected(h, 0, 3u << 20));

  sim.camera->AppendData(oc::GetPartialObject, 5);
  ASSERT_EQ(rc::OK, transact(oc::GetPartialObject, {h, 0, 10}));
  // Ten bytes of content and five of padding are announced as 15. Because a fault changes this
  // data phase, the content goes to dataOut although room was on offer, and the five zeros are
  // merely counted.
  EXPECT_EQ(announced, std::vector<uint64_t>{15});
  EXPECT_EQ(placement.placed, 0u);
  EXPECT_EQ(dataOut, Expected(h, 0, 10));
  EXPECT_EQ(placement.zeros, 5u) << "the padding is the link's to send";
  offer = false;
  // The link now answers the request for room with null, so the content falls back to dataOut. The
  // padding fault was used up by the read before, so no zeros are left to send.
  ASSERT_EQ(rc::OK, transact(oc::GetPartialObject, {h, 0, 10}));
  EXPECT_EQ(placement.placed, 0u);
  EXPECT_EQ(placement.zeros, 0u);
  EXPECT_EQ(dataOut, Expected(h, 0, 10));
  offer = true;
  rooms = 0;
  // Object info is a dataset and not an object's content, so it goes to dataOut without a request
  // for room, though its size is announced all the same.
  ASSERT_EQ(rc::OK, transact(oc::GetObjectInfo, {h}));
  EXPECT_EQ(placement.placed, 0u);
  EXPECT_FALSE(dataOut.empty());
  EXPECT_EQ(announced, std::vector<uint64_t>{dataOut.size()});
  EXPECT_EQ(rc::InvalidObjectHandle, transact(oc::GetPartialObject, {h + 99, 0, 10}));
  EXPECT_EQ(placement.placed, 0u);
  EXPECT_TRUE(announced.empty()) << "a failed operation has no data phase";
  EXPECT_EQ(rooms, 0) << "room asked for a data phase that is no object's content";
}

// A link with a stream takes an object's content as it is produced, in
// consecutive pieces of a bounded size, before the transaction ends; a
// stream that stops takes no more, and the camera still answers.
TEST(SimGeneratedContent, ALinksStreamTakesContentPieceByPieceAsItIsProduced) {
  SimCamera sim;
  ObjectSpec spec;
  spec.generatedSize = 3u << 20;
  const uint32_t h = sim.camera->AddObject(spec);
  std::vector<uint8_t> taken;
  std::vector<size_t> pieces;
  size_t stopAfter = SIZE_MAX;
  DataLink link;
  // With a stream set, the camera must not ask for room, so being asked is itself the failure.
  link.room = [](size_t) -> uint8_t* {
    ADD_FAILURE() << "room asked for beside a stream";
    return nullptr;
  };
  link.stream = [&](const uint8_t* piece, size_t size) {
    // A piece is counted when it is taken. With stopAfter at 1 the first piece is taken and the
    // second refused, and with SIZE_MAX the stream never stops.
    if (pieces.size() == stopAfter) return false;
    pieces.push_back(size);
    taken.insert(taken.end(), piece, piece + size);
    return true;
  };
  for (size_t stop : {SIZE_MAX, size_t{1}}) {
    SCOPED_TRACE(stop);
    stopAfter = stop;
    taken.clear();
    pieces.clear();
    std::vector<uint8_t> dataOut;
    DataPlacement placement;
    ptp::Response response;
    ASSERT_EQ(Outcome::Responded, sim.camera->Transact({oc::GetPartialObject, {h, 100, 0x280000}},
                                                       ptp::DataPhase::DeviceToHost, nullptr, 0, dataOut, link,
                                                       placement, response));
    // A stream that stops does not turn the operation into a failure: the response is OK in both
    // rounds, and streamed gives the bytes really taken, without the refused piece.
    EXPECT_EQ(rc::OK, response.code);
    EXPECT_TRUE(dataOut.empty());
    EXPECT_EQ(placement.placed, 0u);
    EXPECT_EQ(placement.streamed, taken.size());
    EXPECT_EQ(taken, Expected(h, 100, taken.size()));
    if (stop == SIZE_MAX) {
      EXPECT_EQ(taken.size(), 0x280000u);
      // 0x280000 bytes are two and a half mebibytes: two pieces of one mebibyte and a last one of
      // half.
      EXPECT_EQ(pieces, (std::vector<size_t>{1u << 20, 1u << 20, 0x80000}));
    } else {
      EXPECT_EQ(pieces, std::vector<size_t>{1u << 20});
    }
  }
}

// A data phase the link refuses when it hears its size is produced not at
// all: neither an object's content nor a fault's padding, and an object in
// camera memory is not handed over (it stays).
TEST(SimGeneratedContent, ADataPhaseTheLinkRefusesIsNeverProduced) {
  SimCamera sim;
  ObjectSpec spec;
  spec.generatedSize = 3u << 20;
  // An object in camera memory is dropped once it has been read to the end, so finding it
  // afterwards proves that the refused transaction handed nothing over.
  spec.storageId = kCameraMemoryStorageId;
  const uint32_t h = sim.camera->AddObject(spec);
  int rooms = 0;
  DataLink refusing;
  refusing.announce = [](uint64_t) { return false; };
  refusing.room = [&](size_t) -> uint8_t* {
    ++rooms;
    return nullptr;
  };
  // Gives the second request padding that the refusal must suppress as well. The first request
  // covers an object's content.
  sim.camera->AppendData(oc::GetObjectInfo, 300u << 20);
  for (const ptp::Request& request : {ptp::Request{oc::GetObject, {h}}, ptp::Request{oc::GetObjectInfo, {h}}}) {
    SCOPED_TRACE(request.code);
    // The vector starts with old bytes to show that the camera empties it even when it produces no
    // data.
    std::vector<uint8_t> dataOut = {1, 2, 3};
    DataPlacement placement;
    ptp::Response response;
    sim.camera->ClearTrace();
    ASSERT_EQ(Outcome::Responded, sim.camera->Transact(request, ptp::DataPhase::DeviceToHost, nullptr, 0, dataOut,
                                                       refusing, placement, response));
    EXPECT_EQ(rc::OK, response.code);
    EXPECT_TRUE(dataOut.empty());
    EXPECT_EQ(placement.placed, 0u);
    EXPECT_EQ(placement.zeros, 0u);
    // The trace records what was produced and not the size that was announced.
    EXPECT_EQ(sim.camera->Trace().back().dataOutSize, 0u);
  }
  EXPECT_EQ(rooms, 0);
  EXPECT_TRUE(sim.camera->Object(h).has_value()) << "the object was never handed over";
  EXPECT_EQ(sim.Read(oc::GetObjectInfo, {h}).code(), rc::OK) << "the fault fired once";
}

TEST(SimGeneratedContent, DeletingGivesTheSpaceBackAndCameraMemoryDropsAfterTheLastByte) {
  SimCamera sim;
  const uint64_t freeBefore = sim.camera->StorageInfo(1)->freeSpaceInBytes;
  ObjectSpec spec;
  spec.generatedSize = 3u << 20;
  const uint32_t onCard = sim.camera->AddObject(spec);
  // Generated content takes up space on the card by its stated size, although no bytes are stored
  // for it.
  EXPECT_EQ(sim.camera->StorageInfo(1)->freeSpaceInBytes, freeBefore - (3u << 20));
  EXPECT_EQ(sim.Run(oc::DeleteObject, {onCard}).code(), rc::OK);
  EXPECT_EQ(sim.camera->StorageInfo(1)->freeSpaceInBytes, freeBefore);

  // The same spec is used again with just the storage changed, so this object has the same three
  // mebibytes, now in camera memory.
  spec.storageId = kCameraMemoryStorageId;
  const uint32_t inMemory = sim.camera->AddObject(spec);
  EXPECT_EQ(sim.Read(oc::GetPartialObject, {inMemory, 0, 2u << 20}).data, Expected(inMemory, 0, 2u << 20));
  EXPECT_TRUE(sim.camera->Object(inMemory));
  // The first read took two mebibytes and left the object in place. This one asks for two more,
  // gets the one that is left, and so reaches the last byte, after which the object is gone.
  EXPECT_EQ(sim.Read(oc::GetPartialObject, {inMemory, 2u << 20, 2u << 20}).data.size(), 1u << 20);
  EXPECT_FALSE(sim.camera->Object(inMemory));
}

}  // namespace
}  // namespace lumacord::sim
