/*
 * Puts an icon in the notification area and turns the shell's messages about it into tray events
 * and menu choices. The constructor makes a hidden window; create_tray then stores the callbacks,
 * builds the menu and image, and adds the icon. From there the shell's messages reach the window,
 * and window_procedure, handle and on_icon_message pass them on to the callbacks, on the thread
 * that created the window. When the shell announces a new taskbar, the icon is added again from
 * the image already kept.
 */
#include "platform/windows/notify_icon_tray.hpp"
#include "platform/windows/wide_text.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <stdexcept>
#include <string>


namespace vessamo::windows_host {
namespace {

constexpr const wchar_t* kOwnerClass = L"VessamoTrayOwner";
constexpr UINT kIconMessage = WM_APP + 1;

// Window and id together name the icon to the shell, so adding, changing and deleting it must all
// start from this same pair.
NOTIFYICONDATAW icon_data(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner;
  data.uID = NotifyIconTray::kIconId;
  return data;
}

TrayEvent click(MouseButton button, ButtonState state) {
  TrayEvent event;
  event.kind = TrayEvent::Kind::click;
  event.button = button;
  event.state = state;
  return event;
}

TrayEvent of_kind(TrayEvent::Kind kind, MouseButton button = MouseButton::left) {
  TrayEvent event;
  event.kind = kind;
  event.button = button;
  return event;
}

}  // namespace

// Copies the pixels into a 32-bit bitmap and joins it with a mask into an icon, which the caller
// must release with DestroyIcon. A size that is not positive, or a pixel array that is not width *
// height * 4 bytes long, gives null: 16 x 16 needs exactly 1024 bytes.
HICON icon_from_rgba(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = image.width;
  header.bV5Height = -image.height;  // top-down rows, as the pixels are stored
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // In little-endian memory these masks put blue in byte 0, green in 1, red in 2 and alpha in 3.
  // The loop below therefore swaps red and blue: RGBA 10, 20, 30, 255 is stored as 30, 20, 10,
  // 255.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color || !bits) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    out[i + 0] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i + 0];
    out[i + 3] = image.pixels[i + 3];
  }
  // An all-zero mask: the colour bitmap's alpha alone decides what shows.
  const int mask_stride = ((image.width + 15) / 16) * 2;
  // The mask has one bit a pixel, with rows padded to 16 bits as CreateBitmap expects: a width of
  // 20 gives (35 / 16) * 2 = 4 bytes a row.
  const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>(mask_stride) * image.height, 0);
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, mask_bits.data());
  HICON icon = nullptr;
  if (mask) {
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    // The icon gets its own copies of both bitmaps, so the originals are deleted below whether or
    // not this succeeds.
    icon = CreateIconIndirect(&info);
    DeleteObject(mask);
  }
  DeleteObject(color);
  return icon;
}

NotifyIconTray::NotifyIconTray() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &NotifyIconTray::window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kOwnerClass;
  // The class stays registered when a tray is destroyed, so a later tray in the same process finds
  // it there, which is no error.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("cannot register the tray's window class");
  }
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // Top-level and never shown: only such a window receives the shell's broadcast.
  owner_ = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, L"Vessamo", WS_POPUP, 0, 0, 0, 0,
                           nullptr, nullptr, instance, this);
  if (!owner_) throw std::runtime_error("cannot create the tray's window");
}

// The icon goes first, while the window that identifies it still exists. Clearing the user data
// before DestroyWindow sends the messages of the destruction to DefWindowProcW instead of to an
// object being torn down.
NotifyIconTray::~NotifyIconTray() {
  if (icon_shown_) {
    NOTIFYICONDATAW data = icon_data(owner_);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (owner_) {
    SetWindowLongPtrW(owner_, GWLP_USERDATA, 0);
    DestroyWindow(owner_);
  }
  if (menu_) DestroyMenu(menu_);
  if (icon_) DestroyIcon(icon_);
}

void NotifyIconTray::create_tray(std::span<const MenuItem> items, const RgbaImage* image,
                                 std::function<void(const TrayEvent&)> on_tray_event,
                                 std::function<void(std::string_view)> on_menu_event) {
  on_tray_event_ = std::move(on_tray_event);
  on_menu_event_ = std::move(on_menu_event);

  menu_ = CreatePopupMenu();
  if (!menu_) throw std::runtime_error("cannot create the tray menu");
  for (const auto& item : items) {
    // Pushed before AppendMenuW so that the new size is the command id: the first item gets 1,
    // leaving 0 for a menu closed without a choice. Only a view is kept, so the characters of the
    // id must outlive the menu.
    item_ids_.push_back(item.id);
    const std::wstring text = to_wide(item.text);
    if (!AppendMenuW(menu_, MF_STRING, item_ids_.size(), text.c_str())) {
      throw std::runtime_error("cannot create the menu item " + std::string(item.id));
    }
  }
  if (image) {
    icon_ = icon_from_rgba(*image);
    if (!icon_) throw std::runtime_error("cannot create the tray icon's image");
  }
  // Set before the first attempt, so a later TaskbarCreated broadcast adds the icon even if the
  // shell refuses it here.
  created_ = true;
  if (!add_icon()) throw std::runtime_error("the notification area refused the tray icon");
}

bool NotifyIconTray::add_icon() {
  NOTIFYICONDATAW data = icon_data(owner_);
  data.uFlags = NIF_MESSAGE | (icon_ ? NIF_ICON : 0);
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon_;
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    // A shell that announces itself without having lost the icon still has it.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  }
  icon_shown_ = true;
  data.uVersion = NOTIFYICON_VERSION_4;
  // The shell forgets the version with the icon, so it is set after each add. The answer decides
  // whether WM_CONTEXTMENU or the right button's release opens the menu.
  version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  return true;
}

LRESULT CALLBACK NotifyIconTray::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* owner = static_cast<NotifyIconTray*>(create->lpCreateParams);
    // Messages arrive before CreateWindowExW has handed the window back.
    owner->owner_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  }
  auto* tray = reinterpret_cast<NotifyIconTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // There is no pointer before WM_NCCREATE has stored it, nor after the destructor has cleared it.
  if (!tray) return DefWindowProcW(window, message, wparam, lparam);
  return tray->handle(message, wparam, lparam);
}

LRESULT NotifyIconTray::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kIconMessage) {
    // Version 4 puts the event in the low word and the icon id in the high word; the
    // older form sends the id in wparam and the mouse message as lparam.
    on_icon_message(LOWORD(lparam), wparam);
    return 0;
  }
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // The shell restarted and forgot every icon.
    icon_shown_ = false;
    // A broadcast before create_tray adds nothing. If the shell refuses the icon now, icon_shown_
    // stays false and there is no throw into the message loop.
    if (created_) add_icon();
    return 0;
  }
  return DefWindowProcW(owner_, message, wparam, lparam);
}

// Translates the shell's event codes for on_tray_event_ and opens the menu on a right click.
// Without that callback it returns at once, so the menu stays closed too.
void NotifyIconTray::on_icon_message(UINT event, WPARAM wparam) {
  if (!on_tray_event_) return;
  switch (event) {
    case WM_LBUTTONDOWN:
      on_tray_event_(click(MouseButton::left, ButtonState::down));
      break;
    case WM_LBUTTONUP:
      on_tray_event_(click(MouseButton::left, ButtonState::up));
      break;
    case NIN_KEYSELECT:
      // Enter or space on the focused icon: the keyboard's left click.
      on_tray_event_(click(MouseButton::left, ButtonState::up));
      break;
    case WM_RBUTTONDOWN:
      on_tray_event_(click(MouseButton::right, ButtonState::down));
      break;
    case WM_RBUTTONUP:
      on_tray_event_(click(MouseButton::right, ButtonState::up));
      // Without version 4 no WM_CONTEXTMENU follows: the release opens the menu.
      if (!version_4_) {
        POINT at{};
        GetCursorPos(&at);
        open_menu(at);
      }
      break;
    case WM_CONTEXTMENU:
      // Version 4 passes the screen position in wparam. The signed macros matter on monitors left
      // of or above the primary one, where coordinates are negative.
      open_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
      break;
    case WM_MBUTTONDOWN:
      on_tray_event_(click(MouseButton::middle, ButtonState::down));
      break;
    case WM_MBUTTONUP:
      on_tray_event_(click(MouseButton::middle, ButtonState::up));
      break;
    case WM_LBUTTONDBLCLK:
      on_tray_event_(of_kind(TrayEvent::Kind::double_click, MouseButton::left));
      break;
    case WM_RBUTTONDBLCLK:
      on_tray_event_(of_kind(TrayEvent::Kind::double_click, MouseButton::right));
      break;
    case WM_MOUSEMOVE:
      on_tray_event_(of_kind(TrayEvent::Kind::move));
      break;
    case NIN_POPUPOPEN:
      on_tray_event_(of_kind(TrayEvent::Kind::enter));
      break;
    case NIN_POPUPCLOSE:
      on_tray_event_(of_kind(TrayEvent::Kind::leave));
      break;
    default:
      // NIN_SELECT follows WM_LBUTTONUP with version 4: already handled.
      break;
  }
}

void NotifyIconTray::open_menu(POINT at) {
  if (!menu_) return;
  // The menu closes when the user clicks elsewhere only if its owner is in front.
  SetForegroundWindow(owner_);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  // Does not return until the menu closes; the window goes on receiving messages meanwhile.
  // TPM_RETURNCMD hands back the chosen id here rather than through a WM_COMMAND message.
  const UINT command = static_cast<UINT>(TrackPopupMenuEx(
      menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, at.x, at.y,
      owner_, nullptr));
  // The companion of SetForegroundWindow above: without a message posted after the menu, its next
  // opening may close again at once.
  PostMessageW(owner_, WM_NULL, 0, 0);
  if (command >= 1 && command <= item_ids_.size() && on_menu_event_) {
    on_menu_event_(item_ids_[command - 1]);
  }
}

}  // namespace vessamo::windows_host
