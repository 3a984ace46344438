#include "door/dialogs/line_input.h"

#include <algorithm>
#include <string>
#include <utility>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/terminal/console.h"

namespace kavro::door {
namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kClearField = 25;  // Ctrl-Y
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;

std::uint8_t Column(int column) { return static_cast<std::uint8_t>(std::clamp(column, 0, 255)); }

class Field {
 public:
  Field(std::string text, char mask, std::size_t width, int start_column)
      : text_(std::move(text)), mask_(mask), width_(width), start_(start_column) {}

  std::string& text() { return text_; }
  bool Scrolled() const { return text_.size() > width_; }

  // Shows the field's whole bar again; once the text outgrows the bar it
  // shows the text's end, so the caller always sees what is being typed.
  void Redraw() const {
    DoorGotoColumn(Column(start_));
    if (Scrolled()) {
      DoorWrite(mask_ != 0 ? std::string(width_, mask_) : text_.substr(text_.size() - width_));
      DoorGotoColumn(Column(start_ + static_cast<int>(width_)));
      return;
    }
    std::string shown = mask_ != 0 ? std::string(text_.size(), mask_) : text_;
    shown.append(width_ - text_.size(), ' ');
    DoorWrite(shown);
    DoorGotoColumn(Column(start_ + static_cast<int>(text_.size())));
  }

  void ShowTyped(char key) const { DoorWrite(std::string(1, mask_ != 0 ? mask_ : key)); }

 private:
  std::string text_;
  char mask_;
  std::size_t width_;
  int start_;
};

}  // namespace

std::string DoorInputLine(const std::string& default_text, const std::string& allowed, char mask,
                          std::uint8_t field_width, std::uint8_t max_length, std::uint8_t field_attr) {
  const std::string start_text = default_text.substr(0, max_length);
  const std::uint8_t saved_attr = terminal::console::Attr();
  DoorTextAttr(field_attr);
  Field field(start_text, mask, field_width, terminal::console::CursorColumn());
  field.Redraw();

  std::uint8_t key = 0;
  do {
    key = DoorReadKey();
    std::string& text = field.text();
    if (key == kBackspace && !text.empty()) {
      text.pop_back();
      DoorWrite("\b \b");
      if (text.size() >= field_width) field.Redraw();
    } else if (key == kClearField && !text.empty()) {
      text.clear();
      field.Redraw();
    } else if (allowed.find(static_cast<char>(key)) != std::string::npos && text.size() < max_length) {
      text.push_back(static_cast<char>(key));
      if (field.Scrolled()) {
        field.Redraw();
      } else {
        field.ShowTyped(static_cast<char>(key));
      }
    }
  } while (key != kEscape && key != kEnter);

  DoorTextAttr(saved_attr);
  DoorWriteLn();
  return key == kEscape ? start_text : field.text();
}

}  // namespace kavro::door
