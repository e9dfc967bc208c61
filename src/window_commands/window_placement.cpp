/*
 * Moves a GTK window so that its outer frame, worked out from an inner size the caller has just
 * requested, sits in the middle of a monitor's work area. The monitor is settled first; without
 * one the window stays where it is.
 */
#include "src/window_commands/window_placement.h"

#include <gtk/gtk.h>

namespace yarvo::window_commands {
namespace {

GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  // A window with no GdkWindow yet is on no monitor, so the primary one stands in, then the first
  // listed.
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

}  // namespace

void center_for_inner_size(shell::Window& window, shell::Size inner) {
  GtkWindow* gtk_window = window.gtk_window();
  GdkMonitor* monitor = monitor_of(gtk_window);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);

  // A window manager's frame adds to the inner size; once the window is on
  // screen its current frame tells by how much.
  int outer_width = inner.width;
  int outer_height = inner.height;
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(gtk_window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    const int frame_width = frame.width - gdk_window_get_width(native);
    const int frame_height = frame.height - gdk_window_get_height(native);
    if (frame_width > 0) outer_width += frame_width;
    if (frame_height > 0) outer_height += frame_height;
  }
  // With a work area 1920 wide at x 0, 1280 inner and 10 of frame, x is (1920 - 1290) / 2 = 315.
  gtk_window_move(gtk_window, area.x + (area.width - outer_width) / 2,
                  area.y + (area.height - outer_height) / 2);
}

}  // namespace yarvo::window_commands
