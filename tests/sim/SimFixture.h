// A camera driven directly through Camera::Transact, the way a transport
// backend drives it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/Camera.h"

namespace lumacord::sim::testing {

struct Result {
  Outcome outcome = Outcome::Responded;
  ptp::Response response;
  std::vector<uint8_t> data;
  uint16_t code() const { return response.code; }
};

class SimCamera {
 public:
  // Opens session 1 unless told otherwise, so most tests can start with their own operation. The
  // check is an EXPECT because GoogleTest's ASSERT macros return from the function and cannot be
  // used in a constructor.
  explicit SimCamera(const std::string& model = "VARKO P5313", bool open = true) : camera(Camera::Create(model)) {
    if (open) {
      EXPECT_EQ(Run(ptp::oc::OpenSession, {1}).code(), ptp::rc::OK);
    }
  }

  // The outcome of the transaction and the PTP response code are kept apart in the result. The
  // phase must match the direction of the data, which Read and Write take care of.
  Result Run(uint16_t op, std::vector<uint32_t> params = {}, ptp::DataPhase phase = ptp::DataPhase::None,
             const std::vector<uint8_t>& dataIn = {}) {
    Result r;
    r.outcome = camera->Transact(ptp::Request{op, std::move(params)}, phase, dataIn.data(), dataIn.size(), r.data,
                                 r.response);
    return r;
  }
  Result Read(uint16_t op, std::vector<uint32_t> params = {}) {
    return Run(op, std::move(params), ptp::DataPhase::DeviceToHost);
  }
  Result Write(uint16_t op, std::vector<uint32_t> params, const std::vector<uint8_t>& data) {
    return Run(op, std::move(params), ptp::DataPhase::HostToDevice, data);
  }

  template <typename T>
  T ReadDataset(uint16_t op, std::vector<uint32_t> params = {}) {
    // A failed read or decode is recorded and yields a default T, so the calling test carries on
    // with empty fields.
    Result r = Read(op, std::move(params));
    EXPECT_EQ(r.code(), ptp::rc::OK);
    auto value = ptp::DecodeBytes<T>(r.data);
    EXPECT_TRUE(value.has_value()) << "dataset of operation " << std::hex << op << " does not decode";
    return value.value_or(T{});
  }

  std::shared_ptr<Camera> camera;
};

}  // namespace lumacord::sim::testing
