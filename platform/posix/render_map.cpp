#include "platform/posix/render_map.h"

namespace host {

int curses_colour(int c) {
    c &= 15;
    return (c & 0b1010) | ((c & 1) << 2) | ((c >> 2) & 1);
}

int pair_index(int fg, int bg) { return ((fg & 15) ^ 7) * 8 + (bg & 7); }

AsciiGlyph ascii_glyph(uint8_t b) {
    if (b >= 0x20 && b < 0x7F) return {char(b), false, false};
    // The control-code glyphs: face, face, heart, diamond, club, spade, bullet, ... triangles.
    static const char low[33] = " ooHDCS.oOo%%//*><|!PS_|^v><L-^v";
    if (b < 0x20) return {low[b], false, false};
    if (b == 0x7F) return {'^', false, false};
    switch (b) {
        case 0xB0: case 0xB1: case 0xB2: return {'a', true, false};              // shades
        case 0xDB: return {' ', false, true};                                      // full block
        case 0xDC: case 0xDD: case 0xDE: case 0xDF: return {'a', true, false};    // half blocks
        case 0xB3: case 0xBA: return {'x', true, false};                           // vertical
        case 0xC4: case 0xCD: return {'q', true, false};                           // horizontal
        case 0xDA: case 0xC9: case 0xD5: case 0xD6: return {'l', true, false};    // top left
        case 0xBF: case 0xBB: case 0xB8: case 0xB7: return {'k', true, false};    // top right
        case 0xC0: case 0xC8: case 0xD4: case 0xD3: return {'m', true, false};    // bottom left
        case 0xD9: case 0xBC: case 0xBE: case 0xBD: return {'j', true, false};    // bottom right
        case 0xC3: case 0xCC: case 0xC6: case 0xC7: return {'t', true, false};    // tee right
        case 0xB4: case 0xB9: case 0xB5: case 0xB6: return {'u', true, false};    // tee left
        case 0xC1: case 0xCA: case 0xCF: case 0xD0: return {'v', true, false};    // tee up
        case 0xC2: case 0xCB: case 0xD1: case 0xD2: return {'w', true, false};    // tee down
        case 0xC5: case 0xCE: case 0xD7: case 0xD8: return {'n', true, false};    // cross
        case 0xF8: return {'f', true, false};                                      // degree
        case 0xF1: return {'g', true, false};                                      // plus-minus
        case 0xF3: return {'y', true, false};                                      // <=
        case 0xF2: return {'z', true, false};                                      // >=
        case 0xE3: return {'{', true, false};                                      // pi
        case 0xFA: case 0xF9: return {'~', true, false};                           // middle dot
        default: break;
    }
    // Letters with accents as their base letters (0x80-0xA5), everything else as '?'.
    static const char latin[0xA6 - 0x80 + 1] = "CueaaaaceeeiiiAAEaAooouuyOUcLY?faiounN";
    if (b >= 0x80 && b <= 0xA5) return {latin[b - 0x80], false, false};
    if (b == 0xE1) return {'B', false, false};  // sharp s
    return {'?', false, false};
}

}  // namespace host
