#include "pc.h"

namespace pc {

bool key_waiting(Pc& pc) { return pc.keyboard.key_waiting(); }

int16_t read_key(Pc& pc) {
    while (!pc.keyboard.key_waiting()) {
        if (pc.stop.requested) return 27;
        pc.clock.idle();
    }
    return static_cast<int16_t>(static_cast<int8_t>(pc.keyboard.take_key()));
}

}  // namespace pc
