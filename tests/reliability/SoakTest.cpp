// The fault soak on the simulator's bus (Soak.h says what it does and checks).
#include "Soak.h"

namespace lumacord::test {
namespace {

TEST_F(SoakTest, CamerasSurviveARandomMixOfCommandsAndFaults) { RunSoak(400, 20); }

}  // namespace
}  // namespace lumacord::test
