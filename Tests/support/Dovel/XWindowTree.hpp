#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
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
  std::string title;       // WM_NAME, empty when it has none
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
    // Windows come and go while the tree is walked (a menu closing): a look
    // at one that has gone fails that look only, not the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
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

  // What a window shows, one 0xRRGGBB value per pixel, row by row; empty
  // when the window cannot be read.
  struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
    [[nodiscard]] std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  };
  Pixels pixels(const XWindowView& window) {
    XImage* image = XGetImage(display_, window.id, 0, 0, window.width, window.height, AllPlanes, ZPixmap);
    if (!image) return {};
    Pixels read{window.width, window.height, {}};
    read.rgb.reserve(static_cast<std::size_t>(window.width) * window.height);
    for (int y = 0; y < window.height; ++y) {
      for (int x = 0; x < window.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        read.rgb.push_back(static_cast<std::uint32_t>((pixel & image->red_mask) | (pixel & image->green_mask) |
                                                      (pixel & image->blue_mask)));
      }
    }
    XDestroyImage(image);
    return read;
  }

  // Writes what the window shows as a binary PPM, each pixel `scale` times
  // wider and higher (small codes read better enlarged); false when the
  // window cannot be read.
  bool grab(const XWindowView& window, const std::filesystem::path& file, int scale = 1) {
    const auto shown = pixels(window);
    if (shown.rgb.empty()) return false;
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << shown.width * scale << " " << shown.height * scale << "\n255\n";
    std::string row;
    for (int y = 0; y < shown.height; ++y) {
      row.clear();
      for (int x = 0; x < shown.width; ++x) {
        const auto value = shown.at(x, y);
        const char rgb[3] = {static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
        for (int i = 0; i < scale; ++i) row.append(rgb, 3);
      }
      for (int i = 0; i < scale; ++i) out << row;
    }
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
      std::string title;
      if (char* fetched = nullptr; XFetchName(display_, window, &fetched) && fetched) {
        title = fetched;
        XFree(fetched);
      }
      found.push_back({window, name, parentName, title, x, y, attributes.width, attributes.height});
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
