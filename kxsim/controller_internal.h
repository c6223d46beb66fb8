// What the controller's units share and no one else sees: the control characters of the line,
// the parameter table (labels and factory defaults) and the indexes the commands name.
// Included only by controller.cpp, commands.cpp and transfers.cpp.
#pragma once
#include <cstdint>

#include "protocol/wire.h"

namespace kxsim {

constexpr uint8_t CTRL_S = 0x13;
constexpr uint8_t CTRL_X = 0x18;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t BS = 0x08;

struct Parameter {
    const char* label;
    int16_t value;  // the factory default
};

// Parameters 1-64 in the order the transfers carry them.
extern const Parameter PARAMETERS[tarv::PARAMETER_COUNT];

enum Index {
    P_GAIN = 0, I_GAIN = 1, RPM = 2, BANDWIDTH = 3, DAMPING = 4, AXIS = 5, INERTIA = 12,
    ENCODER_SIM = 20, MANUAL_MODE = 21, CONTROL_MODE = 24, LIMIT_SWITCHES = 26,
    INPUT_OFFSET = 27, MOTOR_FIRST = 29, MOTOR_LAST = 36,
};

}  // namespace kxsim
