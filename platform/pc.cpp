#include "pc.h"

namespace pc {

bool key_waiting(Pc& pc) { return pc.keyboard.key_waiting(); }

int16_t read_key(Pc& pc) {
    while (!pc.keyboard.key_waiting()) {
        if (pc.stop.requested) return 27;
        pc.clock.idle();
    }
    const uint8_t code = pc.keyboard.take_key();
    // Backends queue an extended key as 0 and its scan code together, so a 0 always has its
    // scan code behind it.
    pc.scan_code_next = code == 0 && !pc.scan_code_next;
    return static_cast<int16_t>(static_cast<int8_t>(code));
}

int16_t wait_any_key(Pc& pc) {
    if (pc.scan_code_next && !pc.stop.requested) (void)read_key(pc);  // the rest of a taken key
    const int16_t key = read_key(pc);
    if (pc.scan_code_next && !pc.stop.requested) (void)read_key(pc);
    return key;
}

}  // namespace pc
