#include "window-shell/plugins/menu/menu_accelerators.h"

#include <gtk/gtk.h>

#include <memory>
#include <unordered_map>

#include "window-shell/plugins/menu/menu_page.h"
#include "window-shell/plugins/menu/menu_widgets.h"

namespace yarvo::shell {
namespace {

constexpr char kBindingsKey[] = "yarvo-menu-bindings";

// GTK's accel group keeps its entries in one array that it grows and
// searches entry by entry: with 16,384 entries, connecting them takes
// 350 ms and disconnecting them 1.5 s. So a key is connected once, however
// many items have it and whichever item it stands for now, and the
// connections change a few at a time, a turn of the main loop each.
constexpr int kConnectionsPerTurn = 200;

struct Key {
  guint key;
  GdkModifierType modifiers;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    return std::hash<std::uint64_t>()(std::uint64_t(key.key) << 32 | key.modifiers);
  }
};

// As GTK's accel group looks keys up.
Key key_of(const Accelerator& accelerator) {
  return {gdk_keyval_to_lower(accelerator.key),
          GdkModifierType(accelerator.modifiers & gtk_accelerator_get_default_mod_mask())};
}

// Kept on the window's accel group, and freed with it.
struct Bindings {
  Bindings(AppCore& core, std::uint64_t window_id, GtkAccelGroup* group)
      : core(&core), window_id(window_id), group(group) {}
  Bindings(const Bindings&) = delete;
  Bindings& operator=(const Bindings&) = delete;
  ~Bindings() {
    if (idle) g_source_remove(idle);
  }

  AppCore* core;
  std::uint64_t window_id;
  GtkAccelGroup* group;
  guint idle = 0;
  bool stale = false;
  // What each key activates now: the first item with it in the bar's menus.
  std::unordered_map<Key, std::weak_ptr<MenuItem>, KeyHash> wanted;
  std::unordered_map<Key, GClosure*, KeyHash> connected;
};

// One connection's own record, freed with its closure.
struct Connection {
  Bindings* bindings;
  Key key;
};

gboolean key_pressed(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  Bindings& bindings = *connection->bindings;
  const auto found = bindings.wanted.find(connection->key);
  auto item = found == bindings.wanted.end() ? nullptr : found->second.lock();
  if (!item) return FALSE;  // the key goes on to the page
  return activate_item(*bindings.core, *item, bindings.window_id);
}

void find_wanted(Bindings& bindings, Window& window) {
  bindings.wanted.clear();
  const std::shared_ptr<MenuNode> bar = window.closing() ? nullptr : bar_menu_of(window);
  if (!bar) return;
  for (const auto& item : bound_accelerators(*bar))
    bindings.wanted.try_emplace(key_of(*item->accelerator), item);
}

gboolean rebind(gpointer data) {
  auto& bindings = *static_cast<Bindings*>(data);
  Window* window = bindings.core->find_by_id(bindings.window_id);
  if (!window || window->destroying()) {
    bindings.idle = 0;
    return G_SOURCE_REMOVE;
  }
  if (bindings.stale) {
    bindings.stale = false;
    find_wanted(bindings, *window);
  }
  int left = kConnectionsPerTurn;
  for (auto each = bindings.connected.begin(); each != bindings.connected.end() && left > 0;) {
    if (bindings.wanted.count(each->first)) {
      ++each;
      continue;
    }
    gtk_accel_group_disconnect(bindings.group, each->second);
    each = bindings.connected.erase(each);
    --left;
  }
  for (const auto& [key, item] : bindings.wanted) {
    if (left == 0) break;
    if (bindings.connected.count(key)) continue;
    GClosure* closure =
        g_cclosure_new(G_CALLBACK(key_pressed), new Connection{&bindings, key},
                       [](gpointer record, GClosure*) { delete static_cast<Connection*>(record); });
    gtk_accel_group_connect(bindings.group, key.key, key.modifiers, GtkAccelFlags(0), closure);
    bindings.connected.emplace(key, closure);
    --left;
  }
  if (left > 0) {
    bindings.idle = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void rebind_accelerators_later(AppCore& core, Window& window) {
  if (window.destroying()) return;
  GtkAccelGroup* group = window.accel_group();
  auto* bindings = static_cast<Bindings*>(g_object_get_data(G_OBJECT(group), kBindingsKey));
  if (!bindings) {
    bindings = new Bindings(core, window.id(), group);
    g_object_set_data_full(G_OBJECT(group), kBindingsKey, bindings,
                           [](gpointer data) { delete static_cast<Bindings*>(data); });
  }
  bindings->stale = true;
  if (!bindings->idle) bindings->idle = g_idle_add(rebind, bindings);
}

}  // namespace yarvo::shell
