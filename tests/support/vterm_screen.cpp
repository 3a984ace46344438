/*
 * Feeds a byte stream to libvterm and reads the resulting cells back as CP437 bytes and PC
 * colours, so that they can be held against the console model. Feed turns CP437 text into UTF-8,
 * which is what the emulator is set to read, and Impl::Write then takes cursor save and restore
 * out of the stream and carries them out itself. Emulator callbacks put cursor visibility and
 * replies into the Impl that the accessors read. DiffWithConsole brings the model into the same
 * cell form and compares cell by cell.
 */
#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "door/terminal/console.h"
#include "door/terminal/cp437.h"

namespace kavro::test {
namespace {

namespace console = kavro::terminal::console;
namespace cp437 = kavro::terminal::cp437;

// Glyph -> CP437 byte. A blank is ' ', not 0x00 (which also shows as a space).
const std::map<char32_t, std::uint8_t>& GlyphBytes() {
  // emplace keeps the first entry, so where two bytes share a glyph the lower one stands for it;
  // the assignment after the loop settles the blank whatever was there before.
  static const std::map<char32_t, std::uint8_t> table = [] {
    std::map<char32_t, std::uint8_t> t;
    for (int b = 0x01; b <= 0xFF; ++b) t.emplace(cp437::ToUnicode(static_cast<std::uint8_t>(b)), b);
    t[U' '] = ' ';
    return t;
  }();
  return table;
}

// Byte that stands for a glyph; 0x00 for one outside CP437 (never a model
// byte's expected glyph, so it always shows up as a difference).
std::uint8_t ByteOfGlyph(char32_t glyph) {
  // libvterm gives 0 for a cell that holds no character.
  if (glyph == 0) return ' ';
  const auto& table = GlyphBytes();
  const auto it = table.find(glyph);
  return it == table.end() ? 0x00 : it->second;
}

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

// ANSI colour index -> PC colour number.
constexpr std::array<std::uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint8_t PcColour(const VTermColor& colour, std::uint8_t default_colour) {
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    const std::uint8_t idx = colour.indexed.idx;
    // The table swaps the red and blue bits, so ANSI 3 (binary 011) is PC 6 (110). Bright colours
    // use the same order: index 9 gives 4 + 8 = 12.
    if (idx < 8) return kPcColour[idx];
    if (idx < 16) return static_cast<std::uint8_t>(kPcColour[idx - 8] + 8);
    return 0xFF;  // a 256-colour index: no PC colour
  }
  return default_colour;  // default colours (RGB only comes with them here)
}

std::string Printable(std::uint8_t byte) {
  // The backslash is escaped as well, so a backslash in a message always begins a byte in hex.
  if (byte >= 0x20 && byte < 0x7F && byte != '\\') return std::string(1, static_cast<char>(byte));
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", byte);
  return buf;
}

std::string Describe(const ScreenCell& c) {
  return "'" + Printable(c.ch) + "' fg " + std::to_string(c.fg) + " bg " + std::to_string(c.bg) +
         (c.blink ? " blink" : "");
}

}  // namespace

struct VtermScreen::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  bool cursor_visible = true;
  std::string replies;
  // ANSI.SYS cursor save and restore, which BBS terminals honour and libvterm
  // reads otherwise ("ESC [ s" as DECSLRM, homing the cursor).
  std::string pending;  // "ESC" or "ESC [" cut off at the end of a chunk
  VTermPos saved{0, 0};

  // Passes the text on in stretches, with `from` at the first byte not yet sent. What stands
  // before a save or restore goes in first, so that the cursor is where the stream had put it when
  // the position is read or replaced.
  void Write(std::string_view bytes) {
    std::string text = pending;
    text += bytes;
    pending.clear();
    std::size_t from = 0;
    for (std::size_t at = text.find('\x1b'); at != std::string::npos; at = text.find('\x1b', at)) {
      // A chunk may end inside a sequence: a final "ESC [" waits in pending until the next call
      // brings the letter. An ESC followed by some other character is not held back.
      if (text.size() - at < 3 && (text.size() - at == 1 || text[at + 1] == '[')) {
        pending = text.substr(at);
        text.resize(at);
        break;
      }
      if (text[at + 1] == '[' && (text[at + 2] == 's' || text[at + 2] == 'u')) {
        vterm_input_write(vt, text.data() + from, at - from);
        if (text[at + 2] == 's') {
          vterm_state_get_cursorpos(state, &saved);
        } else {
          // libvterm counts positions from 0 and the sequence counts from 1, so saved row 4,
          // column 9 goes out as row 5, column 10.
          const std::string go = "\x1b[" + std::to_string(saved.row + 1) + ";" + std::to_string(saved.col + 1) + "H";
          vterm_input_write(vt, go.data(), go.size());
        }
        from = at + 3;
      }
      ++at;
    }
    if (from < text.size()) vterm_input_write(vt, text.data() + from, text.size() - from);
  }

  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Impl*>(user)->cursor_visible = value->boolean != 0;
    return 1;
  }
  static void Output(const char* bytes, size_t len, void* user) {
    static_cast<Impl*>(user)->replies.append(bytes, len);
  }
};

VtermScreen::VtermScreen(StreamCharset charset, int rows, int columns)
    : impl_(std::make_unique<Impl>()), charset_(charset), rows_(rows), columns_(columns) {
  impl_->vt = vterm_new(rows, columns);
  if (impl_->vt == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &Impl::Output, impl_.get());
  impl_->state = vterm_obtain_state(impl_->vt);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  // libvterm keeps the pointer to this table, so it must outlive every emulator; hence static.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &Impl::SetTermProp;
    return c;
  }();
  vterm_screen_set_callbacks(impl_->screen, &callbacks, impl_.get());
  // A screen must be reset before its first use. Coming after the callbacks are set, the reset
  // also reports the initial cursor visibility to Impl.
  vterm_screen_reset(impl_->screen, 1);
}

VtermScreen::~VtermScreen() {
  if (impl_->vt != nullptr) vterm_free(impl_->vt);
}

void VtermScreen::Feed(std::string_view bytes) {
  if (charset_ == StreamCharset::kUtf8) {
    impl_->Write(bytes);
  } else {
    // Escape sequences are plain ASCII, which CP437 shares, so a byte-wise
    // translation keeps them intact.
    std::string utf8;
    utf8.reserve(bytes.size() * 2);
    for (const char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      // A control byte outside the list, such as 0x0C, has to become its glyph here, or the
      // emulator would act on it.
      if (ActsAsControl(byte) || (byte >= 0x20 && byte < 0x7F)) {
        utf8 += c;
      } else {
        cp437::AppendUtf8(cp437::ToUnicode(byte), utf8);
      }
    }
    impl_->Write(utf8);
  }
  vterm_screen_flush_damage(impl_->screen);
}

ScreenCell VtermScreen::CellAt(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) {
    throw std::out_of_range("VtermScreen::CellAt outside the screen");
  }
  VTermScreenCell cell{};
  vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, column - 1}, &cell);
  ScreenCell out;
  out.ch = ByteOfGlyph(cell.chars[0]);
  out.fg = PcColour(cell.fg, 7);
  out.bg = PcColour(cell.bg, 0);
  // Bold is applied before reverse, so the brightness travels with the foreground colour: default
  // colours in bold and reverse read as fg 0, bg 15. The check for less than 8 keeps a colour that
  // is already bright, or the 0xFF mark, from being raised.
  if (cell.attrs.bold && out.fg < 8) out.fg = static_cast<std::uint8_t>(out.fg + 8);
  if (cell.attrs.reverse) std::swap(out.fg, out.bg);
  out.blink = cell.attrs.blink != 0;
  return out;
}

std::string VtermScreen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += static_cast<char>(CellAt(column, row).ch);
  return text;
}

int VtermScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.col + 1;
}

int VtermScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.row + 1;
}

bool VtermScreen::CursorVisible() const { return impl_->cursor_visible; }

std::string VtermScreen::TakeReplies() {
  std::string out;
  out.swap(impl_->replies);
  return out;
}

// The screen must have at least `rows` rows and the console's width, because CellAt throws outside
// the screen.
std::string DiffWithConsole(const VtermScreen& screen, int rows, int max_reported) {
  std::string report;
  int differences = 0;
  int first_row = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const console::Cell model = console::CellAt(column, row);
      const std::uint8_t shown_byte = screen.charset() == StreamCharset::kCp437 ? cp437::SafeByte(model.ch) : model.ch;
      ScreenCell expected;
      // Going to the glyph and back gives both sides the same byte for a glyph that several bytes
      // share.
      expected.ch = ByteOfGlyph(cp437::ToUnicode(shown_byte));
      // Attribute 0x9E, for example, is fg 14, bg 1 and blinking. The background has three bits
      // here, so a bright background on the screen always counts as a difference.
      expected.fg = model.attr & 0x0F;
      expected.bg = (model.attr >> 4) & 0x07;
      expected.blink = (model.attr & 0x80) != 0;
      const ScreenCell actual = screen.CellAt(column, row);
      if (actual == expected) continue;
      // Cells past the limit are still counted, so the total in the report is the full one.
      if (++differences > max_reported) continue;
      if (first_row == 0) first_row = row;
      report += "  (" + std::to_string(column) + "," + std::to_string(row) + "): screen " + Describe(actual) +
                ", console " + Describe(expected) + "\n";
    }
  }
  if (differences == 0) return {};
  std::string model_text;
  for (int column = 1; column <= console::kColumns; ++column) {
    model_text += Printable(console::CellAt(column, first_row).ch);
  }
  std::string screen_text;
  for (const char c : screen.RowText(first_row)) screen_text += Printable(static_cast<std::uint8_t>(c));
  return std::to_string(differences) + " cell(s) differ from the console model:\n" + report + "  row " +
         std::to_string(first_row) + " screen:  \"" + screen_text + "\"\n  row " + std::to_string(first_row) +
         " console: \"" + model_text + "\"\n";
}

}  // namespace kavro::test
