#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace dovel::test {

// A window as the X server shows it, named by the instance part of its
// WM_CLASS (the program's name for Qt's windows, embedded ones included).
struct XWindowView {
  ::Window id = 0;
  std::string name;
  std::string parentName;  // the nearest named ancestor's name
  int x = 0;               // on the root window
  int y = 0;
  int width = 0;
  int height = 0;
};

// Read-only looks at the windows of one X display, as tests from outside need them.
class XWindowTree {
 public:
  explicit XWindowTree(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("cannot open display " + display);
  }
  XWindowTree(const XWindowTree&) = delete;
  XWindowTree& operator=(const XWindowTree&) = delete;
  ~XWindowTree() { XCloseDisplay(display_); }

  // Every viewable window of that name, top-level or embedded.
  std::vector<XWindowView> viewable(const std::string& name) {
    std::vector<XWindowView> found;
    walk(DefaultRootWindow(display_), "", name, found);
    return found;
  }

  // How many colours the window's pixels hold: 1 for a plain fill.
  std::size_t colours(const XWindowView& window) {
    XImage* image = XGetImage(display_, window.id, 0, 0, window.width, window.height, AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> seen;
    for (int y = 0; y < window.height; ++y) {
      for (int x = 0; x < window.width; ++x) seen.insert(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return seen.size();
  }

  // Writes what the window shows as a binary PPM, each pixel `scale` times
  // wider and higher (small codes read better enlarged); false when the
  // window cannot be read.
  bool grab(const XWindowView& window, const std::filesystem::path& file, int scale = 1) {
    XImage* image = XGetImage(display_, window.id, 0, 0, window.width, window.height, AllPlanes, ZPixmap);
    if (!image) return false;
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << window.width * scale << " " << window.height * scale << "\n255\n";
    std::string row;
    for (int y = 0; y < window.height; ++y) {
      row.clear();
      for (int x = 0; x < window.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const char rgb[3] = {static_cast<char>((pixel & image->red_mask) >> 16),
                             static_cast<char>((pixel & image->green_mask) >> 8),
                             static_cast<char>(pixel & image->blue_mask)};
        for (int i = 0; i < scale; ++i) row.append(rgb, 3);
      }
      for (int i = 0; i < scale; ++i) out << row;
    }
    XDestroyImage(image);
    return static_cast<bool>(out.flush());
  }

 private:
  void walk(::Window window, const std::string& parentName, const std::string& wanted,
            std::vector<XWindowView>& found) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return;
    std::string name;
    if (XClassHint hint{}; XGetClassHint(display_, window, &hint)) {
      if (hint.res_name) name = hint.res_name;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    if (name == wanted && attributes.map_state == IsViewable) {
      int x = 0;
      int y = 0;
      ::Window child;
      XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
      found.push_back({window, name, parentName, x, y, attributes.width, attributes.height});
    }
    ::Window root, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) walk(children[i], name.empty() ? parentName : name, wanted, found);
    if (children) XFree(children);
  }

  Display* display_;
};

}  // namespace dovel::test
