#include "host/screen_model.h"

#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "door/terminal/cp437.h"
#include "host/escape_guard.h"

namespace kavro::host {

namespace cp437 = terminal::cp437;

namespace {

// The controls a CP437 ANSI terminal acts on; every other byte shows its glyph.
bool ActsAsControl(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case 0x1B: return true;
    default: return false;
  }
}

// Glyph -> CP437 byte, for a repaint in CP437: the bytes a CP437 terminal
// shows as glyphs (look-alikes for those it acts on, as the door sends them).
std::uint8_t Cp437ByteOf(char32_t glyph) {
  using Entry = std::pair<char32_t, std::uint8_t>;
  static const std::vector<Entry> table = [] {
    std::vector<Entry> t;
    for (int b = 1; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      t.emplace_back(cp437::ToUnicode(byte), cp437::SafeByte(byte));
    }
    // Sorted by glyph; of two bytes with one glyph the lower stays first.
    std::stable_sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    return t;
  }();
  if (glyph == U' ' || glyph == 0) return ' ';
  const auto it = std::lower_bound(table.begin(), table.end(), glyph,
                                   [](const Entry& entry, char32_t g) { return entry.first < g; });
  return it != table.end() && it->first == glyph ? it->second : '?';
}

// The right half of a wide glyph, as libvterm gives it.
constexpr std::uint32_t kRightHalf = 0xFFFFFFFF;

// A cell as the terminal is sent it, and whether its glyph surely takes one
// column there (ASCII, Latin-1 and the glyphs of CP437, what a door draws
// with); after any other the next cell is placed again, so that a terminal
// that counts a glyph's width otherwise cannot shift the rest of the row.
struct CellText {
  std::string bytes;
  bool one_column = true;
};

CellText TextOf(const VTermScreenCell& cell, ScreenCharset charset) {
  const std::uint32_t first = cell.chars[0];
  if (first == 0) return {" ", true};
  if (charset == ScreenCharset::kCp437) return {std::string(1, static_cast<char>(Cp437ByteOf(first))), true};
  CellText text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    std::uint32_t code_point = cell.chars[i];
    // A control shows nothing on the terminal: a blank, as the cell looks.
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) code_point = U' ';
    // libvterm takes the old five- and six-byte forms and surrogates from a
    // stream that is not UTF-8; what goes out is.
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) code_point = 0xFFFD;
    cp437::AppendUtf8(static_cast<char32_t>(code_point), text.bytes);
    if (i == 0) {
      text.one_column = code_point < 0x7F || (code_point >= 0xA0 && code_point <= 0xFF) ||
                        Cp437ByteOf(static_cast<char32_t>(code_point)) != '?';
    }
    if (i > 0) text.one_column = false;  // combining marks: the terminal's to place
  }
  return text;
}

// The attributes the door can set with SGR, as the next character or a cell
// has them.
struct Pen {
  bool bold = false;
  int underline = 0;
  bool italic = false;
  bool blink = false;
  bool reverse = false;
  bool strike = false;
  int font = 0;
  VTermColor fg{};
  VTermColor bg{};
};

bool SameColour(const VTermColor& a, const VTermColor& b) {
  if (a.type != b.type) return false;
  if (VTERM_COLOR_IS_DEFAULT_FG(&a) || VTERM_COLOR_IS_DEFAULT_BG(&a)) return true;
  if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

bool SamePen(const Pen& a, const Pen& b) {
  return a.bold == b.bold && a.underline == b.underline && a.italic == b.italic && a.blink == b.blink &&
         a.reverse == b.reverse && a.strike == b.strike && a.font == b.font && SameColour(a.fg, b.fg) &&
         SameColour(a.bg, b.bg);
}

bool IsDefault(const Pen& pen) {
  return !pen.bold && pen.underline == 0 && !pen.italic && !pen.blink && !pen.reverse && !pen.strike && pen.font == 0 &&
         VTERM_COLOR_IS_DEFAULT_FG(&pen.fg) && VTERM_COLOR_IS_DEFAULT_BG(&pen.bg);
}

// base 30 for a foreground, 40 for a background.
void AppendColour(const VTermColor& colour, int base, std::string& out) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return;
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    const int idx = colour.indexed.idx;
    if (idx < 8) {
      out += ";" + std::to_string(base + idx);
    } else if (idx < 16) {
      out += ";" + std::to_string(base + 60 + idx - 8);
    } else {
      out += ";" + std::to_string(base + 8) + ";5;" + std::to_string(idx);
    }
    return;
  }
  out += ";" + std::to_string(base + 8) + ";2;" + std::to_string(colour.rgb.red) + ";" +
         std::to_string(colour.rgb.green) + ";" + std::to_string(colour.rgb.blue);
}

// The whole pen from a reset, so that nothing the terminal had before counts.
std::string Sgr(const Pen& pen) {
  std::string out = "\x1b[0";
  if (pen.bold) out += ";1";
  if (pen.italic) out += ";3";
  if (pen.underline == VTERM_UNDERLINE_DOUBLE) {
    out += ";21";
  } else if (pen.underline != 0) {
    out += ";4";
  }
  if (pen.blink) out += ";5";
  if (pen.reverse) out += ";7";
  if (pen.strike) out += ";9";
  if (pen.font > 0) out += ";" + std::to_string(10 + pen.font);
  AppendColour(pen.fg, 30, out);
  AppendColour(pen.bg, 40, out);
  return out + "m";
}

Pen PenOf(const VTermScreenCell& cell) {
  Pen pen;
  pen.bold = cell.attrs.bold != 0;
  pen.underline = static_cast<int>(cell.attrs.underline);
  pen.italic = cell.attrs.italic != 0;
  pen.blink = cell.attrs.blink != 0;
  pen.reverse = cell.attrs.reverse != 0;
  pen.strike = cell.attrs.strike != 0;
  pen.font = static_cast<int>(cell.attrs.font);
  pen.fg = cell.fg;
  pen.bg = cell.bg;
  return pen;
}

Pen PenOf(const VTermState* state) {
  Pen pen;
  VTermValue value{};
  auto get = [&](VTermAttr attr) -> const VTermValue& {
    vterm_state_get_penattr(state, attr, &value);
    return value;
  };
  pen.bold = get(VTERM_ATTR_BOLD).boolean != 0;
  pen.underline = get(VTERM_ATTR_UNDERLINE).number;
  pen.italic = get(VTERM_ATTR_ITALIC).boolean != 0;
  pen.blink = get(VTERM_ATTR_BLINK).boolean != 0;
  pen.reverse = get(VTERM_ATTR_REVERSE).boolean != 0;
  pen.strike = get(VTERM_ATTR_STRIKE).boolean != 0;
  pen.font = get(VTERM_ATTR_FONT).number;
  pen.fg = get(VTERM_ATTR_FOREGROUND).color;
  pen.bg = get(VTERM_ATTR_BACKGROUND).color;
  return pen;
}

std::string GoTo(VTermPos pos) {
  return "\x1b[" + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "H";
}

}  // namespace

struct ScreenModel::Impl {
  ScreenCharset charset = ScreenCharset::kUtf8;
  int rows = 0;
  int columns = 0;
  // What libvterm has allocated and not freed: the model's size.
  std::size_t held = 0;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  bool cursor_visible = true;
  EscapeGuard guard;
  // "ESC" or "ESC [" cut off at the end of a feed.
  std::string pending;
  // ANSI.SYS's cursor save and restore, which the page's terminal honours
  // (with the pen, as xterm does) and libvterm reads as something else.
  bool saved = false;
  VTermPos saved_pos{0, 0};
  Pen saved_pen;

  void Write(std::string_view text) {
    if (!text.empty()) vterm_input_write(vt, text.data(), text.size());
  }

  void SaveCursor() {
    vterm_state_get_cursorpos(state, &saved_pos);
    saved_pen = PenOf(state);
    saved = true;
  }

  void RestoreCursor() {
    // Never saved: home in the default pen, as a fresh terminal restores.
    Write(GoTo(saved ? saved_pos : VTermPos{0, 0}));
    Write(saved ? Sgr(saved_pen) : std::string("\x1b[0m"));
  }

  // The door's bytes, through the guard, with the escapes that libvterm
  // reads otherwise taken out; an escape cut off at the end waits in pending.
  void Interpret(std::string_view bytes) {
    // What the guard passed of one feed: one buffer for every model, since
    // the host is one thread and a feed is over before the next begins.
    static std::string guarded;
    std::string& text = guarded;
    text.assign(pending);
    pending.clear();
    guard.Filter(bytes, text);
    std::size_t from = 0;
    for (std::size_t at = text.find('\x1b'); at != std::string::npos; at = text.find('\x1b', at + 1)) {
      const std::size_t left = text.size() - at;
      if (left == 1 || (left == 2 && text[at + 1] == '[')) {
        pending.assign(text, at);
        text.resize(at);
        break;
      }
      if (text[at + 1] != '[' || (text[at + 2] != 's' && text[at + 2] != 'u')) continue;
      Write(std::string_view(text).substr(from, at - from));
      if (text[at + 2] == 's') {
        SaveCursor();
      } else {
        RestoreCursor();
      }
      from = at + 3;
    }
    if (from < text.size()) Write(std::string_view(text).substr(from));
  }

  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Impl*>(user)->cursor_visible = value->boolean != 0;
    return 1;
  }
  static void DropOutput(const char*, size_t, void*) {}

  // libvterm's allocations, counted; each block starts with its size.
  static constexpr std::size_t kHeader = alignof(std::max_align_t);
  static void* Allocate(size_t size, void* user) {
    // libvterm expects its memory zeroed.
    auto* block = static_cast<unsigned char*>(std::calloc(1, size + kHeader));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    static_cast<Impl*>(user)->held += size;
    return block + kHeader;
  }
  static void Free(void* pointer, void* user) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    static_cast<Impl*>(user)->held -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
  }
};

ScreenModel::ScreenModel(ScreenCharset charset, int rows, int columns) : impl_(std::make_unique<Impl>()) {
  impl_->charset = charset;
  impl_->rows = rows;
  impl_->columns = columns;
  static VTermAllocatorFunctions allocator{&Impl::Allocate, &Impl::Free};
  impl_->vt = vterm_new_with_allocator(rows, columns, &allocator, impl_.get());
  if (impl_->vt == nullptr) throw std::bad_alloc();
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &Impl::DropOutput, nullptr);
  impl_->state = vterm_obtain_state(impl_->vt);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &Impl::SetTermProp;
    return c;
  }();
  vterm_screen_set_callbacks(impl_->screen, &callbacks, impl_.get());
  vterm_screen_reset(impl_->screen, 1);
}

ScreenModel::~ScreenModel() { vterm_free(impl_->vt); }

std::size_t ScreenModel::HeldBytes() const { return sizeof(Impl) + impl_->held + impl_->pending.capacity(); }

void ScreenModel::Feed(std::string_view bytes) {
  if (impl_->charset == ScreenCharset::kUtf8) {
    impl_->Interpret(bytes);
    return;
  }
  // libvterm reads UTF-8: each glyph byte becomes its Unicode form. Escape
  // sequences are ASCII, which CP437 shares, so they pass unchanged.
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (ActsAsControl(byte) || (byte >= 0x20 && byte < 0x7F)) {
      utf8 += c;
    } else {
      cp437::AppendUtf8(cp437::ToUnicode(byte), utf8);
    }
  }
  impl_->Interpret(utf8);
}

std::string ScreenModel::Repaint() const {
  const Impl& m = *impl_;
  // Drawn with the cursor hidden, from a reset pen on a cleared screen.
  std::string out = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
  std::optional<Pen> pen;
  struct Shown {
    CellText text;
    Pen pen;
  };
  std::vector<Shown> cells;
  for (int row = 0; row < m.rows; ++row) {
    cells.clear();
    // Cells past the last one with text or colour are as the clear left them.
    int last = -1;
    for (int column = 0; column < m.columns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(m.screen, VTermPos{row, column}, &cell);
      if (cell.chars[0] == kRightHalf) {
        cells.push_back({{"", true}, PenOf(cell)});
        continue;
      }
      cells.push_back({TextOf(cell, m.charset), PenOf(cell)});
      if (cells.back().text.bytes != " " || !IsDefault(cells.back().pen)) last = column;
    }
    bool place = true;
    for (int column = 0; column <= last; ++column) {
      const Shown& cell = cells[static_cast<std::size_t>(column)];
      if (cell.text.bytes.empty()) continue;
      if (place) out += GoTo(VTermPos{row, column});
      if (!pen || !SamePen(cell.pen, *pen)) {
        out += Sgr(cell.pen);
        pen = cell.pen;
      }
      out += cell.text.bytes;
      place = !cell.text.one_column;
    }
  }
  if (m.saved) out += GoTo(m.saved_pos) + Sgr(m.saved_pen) + "\x1b[s";
  VTermPos cursor{};
  vterm_state_get_cursorpos(m.state, &cursor);
  out += GoTo(cursor) + Sgr(PenOf(m.state));
  if (m.cursor_visible) out += "\x1b[?25h";
  return out;
}

}  // namespace kavro::host
