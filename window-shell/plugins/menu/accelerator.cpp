/*
 * Turns the text of an accelerator into the key value and modifier bits that GTK works with. Text
 * that starts with `<` goes to GTK's parser unchanged, while other text is first rewritten by
 * gtk_form. Both routes end in the same test, where a key of 0 means failure.
 */
#include "window-shell/plugins/menu/accelerator.h"

#include <gtk/gtk.h>

#include <cctype>
#include <map>
#include <vector>

namespace yarvo::shell {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "Ctrl+Shift+S" in GTK's form, or nothing when a modifier is unknown.
std::optional<std::string> gtk_form(const std::string& text) {
  static const std::map<std::string, std::string> modifiers = {
      {"ctrl", "<Control>"},      {"control", "<Control>"},
      {"cmdorctrl", "<Control>"}, {"commandorcontrol", "<Control>"},
      {"shift", "<Shift>"},       {"alt", "<Alt>"},
      {"option", "<Alt>"},        {"super", "<Super>"},
      {"meta", "<Meta>"}};
  // Only names whose spelling or case may differ from GTK's need an entry. The plus key needs a
  // word because `+` separates the parts.
  static const std::map<std::string, std::string> keys = {
      {"enter", "Return"},       {"return", "Return"}, {"esc", "Escape"},
      {"escape", "Escape"},      {"plus", "plus"},     {"minus", "minus"},
      {"space", "space"},        {"tab", "Tab"},       {"backspace", "BackSpace"},
      {"delete", "Delete"},      {"del", "Delete"},    {"insert", "Insert"},
      {"home", "Home"},          {"end", "End"},       {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"}, {"up", "Up"},         {"down", "Down"},
      {"left", "Left"},          {"right", "Right"},   {"comma", "comma"},
      {"period", "period"}};
  std::vector<std::string> parts;
  std::size_t start = 0;
  // "Ctrl+Shift+S" splits into "Ctrl", "Shift" and "S". "Ctrl++" gives "Ctrl" and two empty parts,
  // and fails because the first empty one is no modifier.
  for (std::size_t plus; (plus = text.find('+', start)) != std::string::npos; start = plus + 1) {
    parts.push_back(text.substr(start, plus - start));
  }
  parts.push_back(text.substr(start));
  std::string gtk;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto modifier = modifiers.find(lower(parts[i]));
    if (modifier == modifiers.end()) return std::nullopt;
    gtk += modifier->second;
  }
  auto key = keys.find(lower(parts.back()));
  // A key outside the table, such as "F5", keeps its case and is left for GTK to judge.
  gtk += key != keys.end() ? key->second : parts.back();
  return gtk;
}

}  // namespace

Result<Accelerator> parse_accelerator(const std::string& text) {
  const std::optional<std::string> gtk = !text.empty() && text.front() == '<' ? text : gtk_form(text);
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  // Without a GTK form the key stays 0, so the next test covers that case too.
  if (gtk) gtk_accelerator_parse(gtk->c_str(), &key, &modifiers);
  if (key == 0) return Err{"invalid accelerator `" + text + "`"};
  return Accelerator{key, std::uint32_t(modifiers)};
}

}  // namespace yarvo::shell
