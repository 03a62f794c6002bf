/*
 * Shows the application's web page in GTK windows and runs the GTK main loop until the application
 * ends. run() builds the web context, then the windows, then stores the secret cookie, and the
 * pages are loaded from that cookie's callback. Window operations and dialogs pass through
 * on_main_thread(), which hands them from a calling thread to the GTK thread and blocks for the
 * answer. They look windows up by label in a map that create_window() fills and the destroy signal
 * empties. The loop ends through quit() or when the last window closes, and run() then returns the
 * exit code.
 */
#include "halvora/app/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <iostream>
#include <map>
#include <thread>

#include "halvora/app/permissions.hpp"

namespace halvora::app {

namespace {

// Runs `work` on the GTK main thread and gives its result to the calling thread.
template <class Work>
auto on_main_thread(std::thread::id main_thread, Work work) -> decltype(work()) {
  // A call from the main thread itself runs at once, with no task or future, so it does not wait
  // for the loop to come round.
  if (std::this_thread::get_id() == main_thread) return work();
  std::packaged_task<decltype(work())()> task(std::move(work));
  auto answer = task.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        (*static_cast<decltype(task)*>(data))();
        // The source is dropped after one run: a second one would reach a task whose stack frame
        // may be gone.
        return G_SOURCE_REMOVE;
      },
      &task);
  // Blocking here keeps alive what the work captured by reference, such as a caller's dialog. An
  // exception thrown by the work is stored in the task and thrown again from get(), in the calling
  // thread.
  return answer.get();
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Extensions come without their dot: "png" becomes the pattern "*.png". A filter with no
// extensions gets no pattern and so matches no file.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    // The chooser takes over the new filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

}  // namespace

struct GtkShell::Impl {
  // The pointers are borrowed: GTK owns the widgets, and window_destroyed() removes the entry when
  // its window goes.
  struct Window {
    GtkWindow* gtk = nullptr;
    WebKitWebView* view = nullptr;
    std::string url;
  };

  // Held by reference, like `urls`, so both must outlive the shell.
  const AppContext& context;
  Page page;
  UrlOpener& urls;
  std::thread::id main_thread = std::this_thread::get_id();
  // Null until run() creates it, which is why the destructor tests it.
  WebKitWebContext* web_context = nullptr;
  // The transparent comparison lets find() look up a string_view without building a string.
  std::map<std::string, Window, std::less<>> windows;
  // Atomic because quit() writes it directly from whichever thread calls it.
  std::atomic<int> exit_code{0};
  // True while gtk_main() still has to be ended. Whoever ends the loop clears it, so
  // gtk_main_quit() is not called twice.
  bool loop_running = false;

  Impl(const AppContext& c, UrlOpener& u) : context(c), urls(u) {}

  Window* find(std::string_view label) {
    const auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }

  // Without a "main" window this is null, and the dialog opens with no parent.
  GtkWindow* dialog_parent() {
    Window* main = find("main");
    return main != nullptr ? main->gtk : nullptr;
  }

  void create_web_context() {
    const auto data = page.storage_dir / "webview";
    const auto cache = page.storage_dir / "webview-cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web_context = webkit_web_context_new_with_website_data_manager(manager);
    // The web context holds its own reference to the manager, so the one from its creation is
    // given up.
    g_object_unref(manager);
  }

  // Needs web_context to exist. The view stays empty until load_pages(), so a window configured as
  // visible can appear before its page does.
  void create_window(const WindowConfig& config) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gtk = GTK_WINDOW(widget);
    gtk_window_set_title(gtk, config.title.c_str());
    gtk_window_set_decorated(gtk, config.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(gtk, config.always_on_top ? TRUE : FALSE);
    gtk_window_set_keep_below(gtk, config.always_on_bottom ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(gtk, config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_accept_focus(gtk, config.focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(gtk, config.focus ? TRUE : FALSE);
    gtk_window_set_deletable(gtk, config.closable ? TRUE : FALSE);
    if (config.center) gtk_window_set_position(gtk, GTK_WIN_POS_CENTER);
    if (config.transparent) {
      // GTK must not paint its own background, and the visual with an alpha channel has to be set
      // before the window is realized. A screen without such a visual returns null and the window
      // keeps its default one.
      gtk_widget_set_app_paintable(widget, TRUE);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
        gtk_widget_set_visual(widget, visual);
      }
    }

    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    // Dumping the label as JSON adds the quotes and escapes it for the script: a"b becomes "a\"b".
    const std::string label_script =
        "window.__HALVORA_WINDOW__ = " + nlohmann::json(config.label).dump() + ";";
    WebKitUserScript* script =
        webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
    // Context and content manager can be set only while the view is constructed, so they go in as
    // properties here.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", scripts, nullptr));
    g_object_unref(scripts);
    // The view paints a background of its own, so it needs a colour with zero alpha as well as the
    // transparent window.
    if (config.transparent) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    // A window that is not resizable takes its size from its content and ignores the default size,
    // so the view asks for the configured size too.
    gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(config.width),
                                static_cast<int>(config.height));
    gtk_window_set_default_size(gtk, static_cast<int>(config.width),
                                static_cast<int>(config.height));
    gtk_window_set_resizable(gtk, config.resizable ? TRUE : FALSE);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    auto* label = g_strdup(config.label.c_str());
    // The widget owns this copy of the label and frees it at its end, so the destroy handler can
    // still read the map key from the widget.
    g_object_set_data_full(G_OBJECT(widget), "halvora-label", label, g_free);
    g_signal_connect(widget, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                       std::cout << "Window " << window_label(w) << " is shown" << std::endl;
                     }),
                     nullptr);
    g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                       static_cast<Impl*>(data)->window_destroyed(w);
                     }),
                     this);
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                       return static_cast<Impl*>(data)->decide_policy(d, type);
                     }),
                     this);
    windows[config.label] = Window{gtk, view, page.origin + config.url};
    if (config.maximized) gtk_window_maximize(gtk);
    // A window left hidden still loads its page with the others and can be shown later through
    // act().
    if (config.visible) gtk_widget_show(widget);
  }

  static std::string window_label(GtkWidget* widget) {
    const auto* label =
        static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "halvora-label"));
    return label != nullptr ? label : "";
  }

  void window_destroyed(GtkWidget* widget) {
    const std::string label = window_label(widget);
    std::cout << "Window " << label << " closed" << std::endl;
    windows.erase(label);
    // Closing the last window ends the application.
    if (windows.empty() && loop_running) {
      // Cleared first, so a quit() still waiting in the queue finds the loop ended and does
      // nothing.
      loop_running = false;
      gtk_main_quit();
    }
  }

  // Keeps every window on the page's own origin. A link that opens a new window or leaves the
  // origin goes to the system's default handler instead, when its scheme is one a page may open.
  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // FALSE leaves the decision to WebKit. A response decision is of another type, so the cast
    // below would not fit it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const std::string uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool own_page = uri.starts_with(page.origin + "/");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page) return FALSE;
    if (shell_open_allows(uri)) {
      // A failure to open is only logged, and the view stays where it is either way. A scheme that
      // is not allowed is dropped without a message.
      if (auto opened = urls.open(uri); !opened) std::cerr << opened.error().text << '\n';
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  void load_pages() {
    for (auto& [label, window] : windows) webkit_web_view_load_uri(window.view, window.url.c_str());
  }

  // The secret cookie is in the store before any page asks for anything.
  void set_secret_cookie_then_load() {
    // The age of -1 makes this a session cookie, with no expiry date. The path "/" covers the
    // commands and events as well as the page.
    SoupCookie* cookie =
        soup_cookie_new("halvora_key", page.secret.reveal().c_str(), "127.0.0.1", "/", -1);
    soup_cookie_set_http_only(cookie, TRUE);
    soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT);
    webkit_cookie_manager_add_cookie(
        webkit_web_context_get_cookie_manager(web_context), cookie, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                       &error)) {
            std::cerr << "cannot give the windows their key: " << error->message << '\n';
            g_error_free(error);
          }
          // This runs after a failure too: the page's files need no secret, though its commands
          // and events do.
          static_cast<Impl*>(data)->load_pages();
        },
        this);
    // The call does not take the cookie over, so it is freed here without waiting for the
    // callback.
    soup_cookie_free(cookie);
  }
};

// Must succeed before other GTK calls. It takes GTK's own options out of argc and argv, and
// returns false when no display can be opened instead of ending the process.
bool GtkShell::init_display(int& argc, char**& argv) {
  return gtk_init_check(&argc, &argv) == TRUE;
}

void GtkShell::show_start_failure(const std::string& text) {
  // The "%s" keeps a percent sign in the text from being read as a format. The message boxes below
  // do the same.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), std::string(k_identity.product_name).c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

GtkShell::GtkShell(const AppContext& context, UrlOpener& urls)
    : m_impl(std::make_unique<Impl>(context, urls)) {}

GtkShell::~GtkShell() {
  if (m_impl->web_context != nullptr) g_object_unref(m_impl->web_context);
}

int GtkShell::run(Page page, const std::function<void()>& on_ready) {
  Impl& impl = *m_impl;
  impl.page = std::move(page);
  // The thread that runs the loop counts as the main thread, even if another one built the shell.
  // It is set before on_ready(), which may lead to calls from other threads.
  impl.main_thread = std::this_thread::get_id();
  impl.create_web_context();
  for (const auto& config : impl.context.windows) {
    if (config.create) impl.create_window(config);
  }
  // The windows exist by now, but no page has been asked for yet.
  on_ready();
  impl.set_secret_cookie_then_load();
  impl.loop_running = true;
  gtk_main();
  return impl.exit_code.load();
}

void GtkShell::quit(int code) {
  // Stored before the loop is told to end, so run() finds it afterwards. If the last window closes
  // without a quit(), the code stays 0.
  m_impl->exit_code = code;
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        if (impl->loop_running) {
          impl->loop_running = false;
          gtk_main_quit();
        }
        return G_SOURCE_REMOVE;
      },
      m_impl.get());
}

std::vector<WindowInfo> GtkShell::windows() {
  return on_main_thread(m_impl->main_thread, [this] {
    std::vector<WindowInfo> list;
    // Going through the configuration gives its order, not the map's order by label. Windows that
    // were not created or are already closed are left out.
    for (const auto& config : m_impl->context.windows) {
      if (Impl::Window* window = m_impl->find(config.label)) {
        list.push_back({config.label, gtk_widget_get_visible(GTK_WIDGET(window->gtk)) == TRUE});
      }
    }
    return list;
  });
}

Status GtkShell::act(std::string_view label, WindowAction action) {
  return on_main_thread(m_impl->main_thread, [this, label, action]() -> Status {
    Impl::Window* window = m_impl->find(label);
    if (window == nullptr) return fail("window not found: " + std::string(label));
    GtkWindow* gtk = window->gtk;
    switch (action) {
      case WindowAction::show:
        gtk_widget_show(GTK_WIDGET(gtk));
        break;
      case WindowAction::hide:
        gtk_widget_hide(GTK_WIDGET(gtk));
        break;
      case WindowAction::close:
        // This only asks for the close: the window is destroyed later from the main loop, so
        // windows() may still list it right after this call.
        gtk_window_close(gtk);
        break;
      case WindowAction::set_focus:
        gtk_window_present(gtk);
        break;
      case WindowAction::minimize:
        gtk_window_iconify(gtk);
        break;
      case WindowAction::toggle_maximize:
        if (gtk_window_is_maximized(gtk)) {
          gtk_window_unmaximize(gtk);
        } else {
          gtk_window_maximize(gtk);
        }
        break;
      case WindowAction::start_dragging: {
        // The page's request brings no GDK event with it, so the pointer's position is asked for
        // here. The window manager then moves the window as if button 1 were held at that point.
        GdkDevice* pointer = gdk_seat_get_pointer(
            gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(gtk))));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(gtk, 1, x, y, GDK_CURRENT_TIME);
        break;
      }
      case WindowAction::make_resizable:
        gtk_window_set_resizable(gtk, TRUE);
        break;
      case WindowAction::make_fixed_size:
        gtk_window_set_resizable(gtk, FALSE);
        break;
    }
    // Success means that GTK took the request; the window manager may carry it out later or not at
    // all.
    return {};
  });
}

Result<WindowState> GtkShell::state(std::string_view label) {
  return on_main_thread(m_impl->main_thread, [this, label]() -> Result<WindowState> {
    Impl::Window* window = m_impl->find(label);
    if (window == nullptr) return fail("window not found: " + std::string(label));
    GtkWindow* gtk = window->gtk;
    // Null until the window is first realized, so a window that was not yet shown counts as not
    // minimized.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    const char* title = gtk_window_get_title(gtk);
    return WindowState{
        .title = title != nullptr ? title : "",
        .visible = gtk_widget_get_visible(GTK_WIDGET(gtk)) == TRUE,
        .maximized = gtk_window_is_maximized(gtk) == TRUE,
        .minimized =
            gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0,
        .focused = gtk_window_is_active(gtk) == TRUE,
        .resizable = gtk_window_get_resizable(gtk) == TRUE,
    };
  });
}

Status GtkShell::message(const MessageDialog& dialog) {
  return on_main_thread(m_impl->main_thread, [this, &dialog]() -> Status {
    GtkWidget* box =
        gtk_message_dialog_new(m_impl->dialog_parent(), GTK_DIALOG_MODAL, message_type(dialog.kind),
                               GTK_BUTTONS_OK, "%s", dialog.message.c_str());
    if (!dialog.title.empty()) gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
    // Runs a nested main loop, so windows keep drawing and calls queued by other threads are still
    // answered while the box is open.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return {};
  });
}

Result<bool> GtkShell::ask(const MessageDialog& dialog) {
  return on_main_thread(m_impl->main_thread, [this, &dialog]() -> Result<bool> {
    GtkWidget* box =
        gtk_message_dialog_new(m_impl->dialog_parent(), GTK_DIALOG_MODAL, message_type(dialog.kind),
                               GTK_BUTTONS_YES_NO, "%s", dialog.message.c_str());
    if (!dialog.title.empty()) gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
    const int answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    // Closing the box without a choice gives another response, which counts as no.
    return answer == GTK_RESPONSE_YES;
  });
}

Result<std::vector<std::string>> GtkShell::open(const OpenDialog& dialog) {
  return on_main_thread(m_impl->main_thread, [this, &dialog]() -> Result<std::vector<std::string>> {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        dialog.title.empty() ? nullptr : dialog.title.c_str(), m_impl->dialog_parent(),
        dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    auto* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, dialog.multiple ? TRUE : FALSE);
    if (!dialog.default_path.empty()) {
      // The default path is taken as a folder here, while save() splits it into folder and file
      // name.
      gtk_file_chooser_set_current_folder(files, dialog.default_path.c_str());
    }
    add_filters(files, dialog.filters);
    // Stays empty when the user cancels, which is a success and not an error.
    std::vector<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      GSList* names = gtk_file_chooser_get_filenames(files);
      for (GSList* item = names; item != nullptr; item = item->next) {
        chosen.emplace_back(static_cast<const char*>(item->data));
      }
      // The list and its strings belong to the caller, so both are freed once the names are
      // copied.
      g_slist_free_full(names, g_free);
    }
    // A native chooser is not a widget, so it is released by dropping its reference and not by
    // gtk_widget_destroy().
    g_object_unref(chooser);
    return chosen;
  });
}

Result<std::optional<std::string>> GtkShell::save(const SaveDialog& dialog) {
  return on_main_thread(
      m_impl->main_thread, [this, &dialog]() -> Result<std::optional<std::string>> {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            dialog.title.empty() ? nullptr : dialog.title.c_str(), m_impl->dialog_parent(),
            GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        auto* files = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        if (!dialog.default_path.empty()) {
          // For example, "/tmp/a.txt" opens the folder "/tmp" with the name "a.txt" filled in,
          // while a plain "a.txt" sets just the name.
          const std::filesystem::path path(dialog.default_path);
          if (path.has_parent_path()) {
            gtk_file_chooser_set_current_folder(files, path.parent_path().c_str());
          }
          gtk_file_chooser_set_current_name(files, path.filename().c_str());
        }
        add_filters(files, dialog.filters);
        std::optional<std::string> chosen;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
          // Null when the choice has no local path; the result is then empty, as after a cancel.
          if (char* name = gtk_file_chooser_get_filename(files)) {
            chosen = name;
            g_free(name);
          }
        }
        g_object_unref(chooser);
        return chosen;
      });
}

}  // namespace halvora::app

// What the application finds when it loads this library.
extern "C" __attribute__((visibility("default")))
const halvora::app::WindowEntryPoints halvora_window_entry_points{
    .init_display = &halvora::app::GtkShell::init_display,
    .show_start_failure = &halvora::app::GtkShell::show_start_failure,
    .create_shell = [](const halvora::app::AppContext& context, halvora::app::UrlOpener& urls)
        -> halvora::app::WindowShell* { return new halvora::app::GtkShell(context, urls); }};
