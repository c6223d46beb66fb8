#include "platform/posix/frame_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/posix/render_map.h"

namespace host {

namespace {

constexpr pc::Cell UNKNOWN{0, 0xFF, 0xFF};
static_assert(sizeof(pc::Cell) == 3, "rows of cells are compared as bytes");

// A blank shows only its background, whatever its text colour.
inline bool looks_same(const TermCaps& caps, const pc::Cell& shown, const pc::Cell& want) {
    if (shown == want) return true;
    if (shown.ch != want.ch || shown.bg != want.bg) return false;
    return shown.fg == want.fg || caps.blank[want.ch];
}

bool row_same(const TermCaps& caps, const pc::Cell* shown, const pc::Cell* want) {
    if (std::memcmp(shown, want, sizeof(pc::Cell) * pc::COLS) == 0) return true;
    for (int c = 0; c < pc::COLS; ++c)
        if (!looks_same(caps, shown[c], want[c])) return false;
    return true;
}

// A cursor move costs about this many bytes; unchanged cells between two changes closer than
// this are written again rather than jumped over.
constexpr int MOVE_COST = 8;

// The bytes (about) that bring a shown row to the wanted one: the changed cells, the unchanged
// ones bridged between close changes, and a cursor move for each run. Counting stops once it
// passes `budget`: the caller only wants to know whether the row beats a cost it already has.
int row_cost(const TermCaps& caps, const pc::Cell* shown, const pc::Cell* want, int budget) {
    if (std::memcmp(shown, want, sizeof(pc::Cell) * pc::COLS) == 0) return 0;
    int n = 0, last = -MOVE_COST - 1;
    for (int c = 0; c < pc::COLS && n <= budget; ++c) {
        if (looks_same(caps, shown[c], want[c])) continue;
        const int gap = c - last - 1;
        n += gap <= MOVE_COST ? gap + 1 : MOVE_COST + 1;
        last = c;
    }
    return n;
}

void set_colours(std::string& out, FrameState& st, const TermCaps& caps, const pc::Cell& cell, bool rev) {
    int fg = cell.fg & 15, bg = cell.bg & 7;
    bool bold = false;
    if (!caps.sixteen) {
        bold = (fg & 8) != 0;
        fg &= 7;
    }
    if (st.fg == fg && st.bg == bg && st.bold == bold && st.rev == rev) return;
    if ((st.bold && !bold) || (st.rev && !rev)) {
        out += caps.sgr0;
        st.fg = st.bg = -1;
        st.bold = st.rev = false;
    }
    if (bold && !st.bold) out += caps.bold;
    if (rev && !st.rev) out += caps.rev;
    st.bold = bold;
    st.rev = rev;
    if (st.fg != fg) out += caps.setaf(curses_colour(fg));
    if (st.bg != bg) out += caps.setab(curses_colour(bg));
    st.fg = fg;
    st.bg = bg;
}

void move_to(std::string& out, FrameState& st, const TermCaps& caps, int r, int c) {
    if (st.row == r && st.col == c) return;
    out += caps.cup(r, c);
    st.row = r;
    st.col = c;
}

void put_cell(std::string& out, FrameState& st, const TermCaps& caps, int r, int c, const pc::Cell& cell) {
    // Without xenl the bottom right cell would scroll the terminal: it is left as it is.
    if (!caps.xenl && r == pc::ROWS - 1 && c == pc::COLS - 1) return;
    move_to(out, st, caps, r, c);
    const bool rev = caps.glyph_reverse[cell.ch];
    set_colours(out, st, caps, cell, rev);
    if (rev) out += ' ';
    else out += caps.glyph[cell.ch];
    st.shown[r][c] = cell;
    if (++st.col >= pc::COLS) st.row = st.col = -1;  // where the cursor stands after the last column varies
}

// Rows [top, bottom] that moved up by k rows since the last frame are moved on the terminal
// too, when that costs less than writing the cells that differ.
void scroll_if_cheaper(std::string& out, FrameState& st, const TermCaps& caps, const pc::Screen& s, uint32_t& rows) {
    if (!caps.csr) return;
    int top = -1, bottom = -1;
    for (int r = 0; r < pc::ROWS; ++r)
        if ((rows >> r & 1) && !row_same(caps, st.shown[r], s.cells[r])) {
            if (top < 0) top = r;
            bottom = r;
        }
    if (top < 0 || bottom - top < 1) return;
    constexpr int NO_LIMIT = pc::ROWS * pc::COLS * 2;
    const int overhead = 24;  // two scroll regions, a cursor move, the line feeds
    // Only shifts that bring at least one row into place exactly are worth a scroll, and the
    // byte compare finds them cheaply; they are costed with the most such rows first, and each
    // only until it costs as much as the best so far.
    int exact[pc::ROWS] = {};
    int order[pc::ROWS];
    int candidates = 0;
    for (int k = 1; k <= bottom - top; ++k) {
        for (int r = top; r <= bottom - k; ++r)
            if (std::memcmp(st.shown[r + k], s.cells[r], sizeof(pc::Cell) * pc::COLS) == 0) ++exact[k];
        if (exact[k] > 0) order[candidates++] = k;
    }
    std::sort(order, order + candidates, [&](int a, int b) { return exact[a] != exact[b] ? exact[a] > exact[b] : a < b; });
    int best_k = 0, best = NO_LIMIT;
    for (int i = 0; i < candidates; ++i) {
        const int k = order[i];
        int cost = overhead + k;
        for (int r = top; r <= bottom - k && cost < best; ++r)
            cost += row_cost(caps, st.shown[r + k], s.cells[r], best - cost);
        for (int r = bottom - k + 1; r <= bottom && cost < best; ++r)
            cost += caps.bce ? row_cost(caps, st.shown[r], s.cells[r], best - cost) : pc::COLS;
        if (cost < best) best = cost, best_k = k;
    }
    if (best_k == 0) return;
    // Writing the rows where they stand wins ties.
    int base = 0;
    for (int r = top; r <= bottom && base < best; ++r) base += row_cost(caps, st.shown[r], s.cells[r], best - base);
    if (base <= best) return;
    out += caps.csr(top, bottom);
    st.row = st.col = -1;
    // The rows scrolled in take the background of the row that will stand at the bottom.
    if (caps.bce) set_colours(out, st, caps, pc::Cell{' ', uint8_t(st.fg >= 0 ? st.fg : 7), s.cells[bottom][0].bg}, false);
    move_to(out, st, caps, bottom, 0);
    for (int i = 0; i < best_k; ++i) out += caps.ind;
    out += caps.csr(0, pc::ROWS - 1);
    st.row = st.col = -1;
    for (int r = top; r <= bottom; ++r) {
        rows |= 1u << r;  // the rows moved on the terminal: each is looked at again
        if (r + best_k <= bottom) std::copy(st.shown[r + best_k], st.shown[r + best_k] + pc::COLS, st.shown[r]);
        else std::fill(st.shown[r], st.shown[r] + pc::COLS, caps.bce ? pc::Cell{' ', 7, uint8_t(st.bg)} : UNKNOWN);
    }
    st.scrolls += best_k;
}

}  // namespace

void TermCaps::note_blanks() {
    for (int b = 0; b < 256; ++b) blank[b] = glyph[b] == " " && !glyph_reverse[b];
}

std::string frame_bytes(FrameState& st, const TermCaps& caps, const pc::Screen& s) {
    std::string out;
    // Rows the screen model has not marked are as the terminal shows them.
    uint32_t rows = s.changed_rows;
    if (!st.valid) {
        rows = pc::Screen::ALL_ROWS;
        out += caps.sgr0;
        out += caps.clear;
        st.fg = st.bg = -1;
        st.bold = st.rev = false;
        st.row = st.col = -1;
        for (auto& row : st.shown)
            for (auto& cell : row) cell = UNKNOWN;
        st.valid = true;
    } else {
        scroll_if_cheaper(out, st, caps, s, rows);
    }
    const bool hide = !s.cursor_visible;
    for (int r = 0; r < pc::ROWS; ++r) {
        if (!(rows >> r & 1) || std::memcmp(st.shown[r], s.cells[r], sizeof st.shown[r]) == 0) continue;
        for (int c = 0; c < pc::COLS; ++c) {
            if (looks_same(caps, st.shown[r][c], s.cells[r][c])) {
                // Noted as wanted, so that the row compares equal as bytes from now on.
                st.shown[r][c] = s.cells[r][c];
                continue;
            }
            // A short gap after the cursor is written again: cheaper than a move.
            if (st.row == r && st.col >= 0 && st.col < c && c - st.col <= MOVE_COST)
                for (int g = st.col; g < c; ++g) put_cell(out, st, caps, r, g, s.cells[r][g]);
            put_cell(out, st, caps, r, c, s.cells[r][c]);
        }
    }
    int crow = s.cursor_row(), ccol = s.cursor_col();
    crow = crow < 1 ? 1 : crow > pc::ROWS ? pc::ROWS : crow;
    ccol = ccol < 1 ? 1 : ccol > pc::COLS ? pc::COLS : ccol;
    move_to(out, st, caps, crow - 1, ccol - 1);
    const int want = hide ? 0 : 1;
    if (st.cursor_visible != want) out += hide ? caps.civis : caps.cnorm;
    st.cursor_visible = want;
    return out;
}

std::string notice_bytes(FrameState& st, const TermCaps& caps, int rows, int cols,
                         const std::vector<std::string>& lines) {
    std::string out = caps.sgr0 + caps.clear + caps.civis;
    int y = rows / 2 - int(lines.size()) / 2;
    for (const std::string& l : lines) {
        int x = cols > int(l.size()) ? (cols - int(l.size())) / 2 : 0;
        out += caps.cup(y > 0 ? y : 0, x);
        out += l.substr(0, size_t(cols));
        ++y;
    }
    st = FrameState{};
    st.cursor_visible = 0;
    return out;
}

}  // namespace host
