// TForm1: the main window of the viewer and of the authoring tool. Menus, the
// tool bar band (buttons, logo, address box), the side bar placeholder, the
// browser, the find bar and the status bar; every command is a window action
// so that it can also be activated from outside over D-Bus.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "archive/access.h"
#include "delivery/scheme_handler.h"
#include "delivery/webkit/embed.h"
#include "delivery/webkit/web_browser.h"
#include "model/registry_store.h"
#include "viewer/favorites.h"
#include "viewer/gtk/authoring.h"
#include "viewer/gtk/clipboard_guard.h"
#include "viewer/gtk/favorites_commands.h"
#include "viewer/gtk/find_bar.h"
#include "viewer/gtk/form_host.h"
#include "viewer/gtk/history_panel.h"
#include "viewer/gtk/print_commands.h"
#include "viewer/gtk/search_highlight.h"
#include "viewer/gtk/search_panel.h"
#include "viewer/gtk/side_bar.h"
#include "viewer/gtk/splash_screen.h"
#include "viewer/hash_commands.h"
#include "viewer/menu_state.h"
#include "viewer/navigation.h"
#include "viewer/translation.h"
#include "viewer/window_caption.h"
#include "viewer/window_options.h"
#include "viewer/window_reports.h"

namespace quillora {

struct StartupArguments {
    std::string page;  // a page path or "qv32pp:" URL named on the command line, or empty
    // The presentation file to view instead of the one the executable
    // carries (--open, File > Open Presentation, the diagnostic open).
    std::string presentation;
    // The diagnostic open also lists the presentation's stored names to a file.
    bool listKeys = false;
};

class TForm1 : public Gtk::ApplicationWindow {
public:
    // Reads the presentation of the running executable, when it carries one
    // (throws what the directory block reader throws).
    explicit TForm1(StartupArguments arguments);
    ~TForm1() override;

    bool viewerMode() const { return viewer_; }
    // Opens the first page; call once the window belongs to the application.
    void Start();

    // The presentation's interface translation, applied before the first
    // page: the search panel takes its texts from it when it is built after
    // that (ApplyTranslationPlan), message boxes their texts.
    const TranslationPlan& translation() const { return translation_; }
    const MessageTexts& messageTexts() const { return translation_.messages; }

    // Form posts to action URLs land here (the page on display stays).
    std::function<void(const SchemeFormPost&)> onFormAction;
    // A presentation file was chosen: the program views it from now on.
    std::function<void(const std::string& presentation, bool listKeys)> onOpenPresentation;

protected:
    bool on_delete_event(GdkEventAny* event) override;
    bool on_key_press_event(GdkEventKey* event) override;
    bool on_window_state_event(GdkEventWindowState* event) override;

private:
    // Construction and wiring (main_window.cpp).
    void ReadPresentation();
    void BuildLayout();
    void BuildStatusBar();
    void BuildSideBar();
    void AddAuthoring();
    void CreateBrowser(bool noScrollBars);
    void ShowError(const std::string& text);
    void ShowMessage(const std::string& text);
    void SetStatusText(const std::string& text);
    // A write of the window to the store went through, or failed (told once).
    void StoreWritten();
    void StoreWriteFailed(const std::string& error);

    // Start and appearance (main_window_startup.cpp).
    void ApplyAppearance();
    void ApplyKiosk();
    void SizeAndCentreWindow();
    void LayoutToolbar(bool captions, bool save);
    void LoadLogo(const std::string& logoFile);
    void SetWindowIconFromExecutable();
    void LoadSettings();
    void SaveSettings();
    void ApplyStoredFontSize();
    void StoreOpenFile();
    void OpenFirstPage();
    std::string CookieJar();

    // Browser host (main_window_navigation.cpp).
    bool OnNavigate(const NavigationEvent& event);
    void OnNewWindow(const std::string& uri);
    void OnStatusText(const std::string& link);
    void OnProgress(double progress);
    void OnTitle(const std::string& title);
    void OnLoadFinished();
    // Caption, Back, Forward and Stop after the browser's state changed.
    void UpdateBrowserState();
    void QueueHashCommand(HashCommand command);
    void RunHashCommand(HashCommand command);
    void OpenOutside(const NavigationDecision& decision);

    // Form posts (main_window_forms.cpp): made once the browser and the
    // texts are in place.
    void WireFormPosts();
    void CreateFormActions();

    // Commands (main_window_commands.cpp).
    void AddActions();
    void Back();
    void Forward();
    void Home();
    void StopCommand();
    void Refresh();
    void Print();
    void PageSetupCommand();
    void Copy();
    void SelectAll();
    void Find();
    void ViewSource();
    void BrowserOptions();
    void SetFontSize(int level);
    void ToggleToolbar();
    void ToggleStatusbar();
    void ToggleTextLabels();
    void CloseCommand();
    void Exit();
    // The Help menu's visitor help and product items: pages of the help
    // folder beside the program.
    void UserHelp();
    void ProductHome();
    void ShowHelpPage(const std::string& page);

    // Side bar, search results and favorites (main_window_sidebar.cpp).
    void ToggleSideBar(SideBarPage page);
    bool SideBarPageAllowed(SideBarPage page) const;
    void OnSideBarChanged(SideBarPage page);
    // What the favorites ask of the window.
    FavoritesWindow FavoritesHost();
    // Search results open in the target frame of the options, and the term
    // is marked in the opened page.
    void SearchCommand(const std::string& term);
    void OpenSearchResult(const TLocationObject& location, const std::string& term);

    // Menus and tool bar (main_window_menus.cpp).
    void BuildMenus();
    void BuildToolbar();
    // Menu opening: items that need a page (or the browser's copy state).
    void ApplyMenuStates(MenuKind menu, bool copyPossible = false);
    MenuInputs CurrentMenuInputs(bool copyPossible = false) const;
    // The menus show the keys that run their commands.
    void ShowShortcutsInMenus();
    void OnEditMenuOpen();
    Gtk::Widget* Named(const std::string& name);
    void ShowNamed(const std::string& name, bool visible);
    // The caption of the tool bar button of that name; empty when there is none.
    std::string ToolButtonCaption(const std::string& name);
    Gtk::MenuItem* AddItem(Gtk::Menu& menu, const std::string& name, const std::string& caption,
                           const std::string& action = {});
    void AddSeparator(Gtk::Menu& menu, const std::string& name);

    StartupArguments arguments_;
    bool viewer_ = false;
    TCompilerOptions options_;
    WindowAppearance appearance_;
    std::unique_ptr<ArchiveAccess> access_;
    std::unique_ptr<SchemeHandlerCore> core_;
    std::unique_ptr<WebEmbed> embed_;
    std::unique_ptr<TMyWebBrowser> browser_;
    std::string homePagePath_;
    // The caption while a page loads: the presentation's file name.
    std::string presentationName_ = kProgramTitle;
    std::string firstPageSuffix_;  // query and fragment of a page handed over as a URL
    std::string pendingSplash_;
    std::string pendingLogo_;
    TranslationPlan translation_;

    RegistryStore store_;
    bool storeOk_ = false;
    TStoreWriteNotice storeNotice_;
    TErrorBoxes errorBoxes_;
    PresentationKeys keys_;
    bool loadingSettings_ = false;
    int textLevel_ = 2;
    bool textLevelChanged_ = false;
    bool storedFontApplied_ = false;
    bool captions_ = true;
    bool texture_ = true;
    bool isFixedSize_ = false;
    bool closing_ = false;
    bool exiting_ = false;
    unsigned navigationSerial_ = 0;
    int logoWidth_ = 0;
    Glib::RefPtr<Gdk::Pixbuf> logo_;
    TSplashScreen splash_;
    // Cancelled when the window goes, so that no late answer of the browser
    // reaches a destroyed window.
    Glib::RefPtr<Gio::Cancellable> menuQueries_ = Gio::Cancellable::create();

    std::map<std::string, Gtk::Widget*> named_;
    Gtk::Box vbox_{Gtk::ORIENTATION_VERTICAL};
    Gtk::MenuBar menuBar_;
    Gtk::Box coolBar_{Gtk::ORIENTATION_VERTICAL};
    Gtk::EventBox coolBarFrame_;
    Gtk::Box bandRow_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Toolbar tb_;
    int toolbarShown_ = -1, toolbarOffered_ = -1, toolbarWidth_ = -1;  // for the debug log
    Gtk::Box logoToolBar_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image logoImage_;
    Gtk::Box addressBand_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Label addressLabel_{"地址(_D)", true};
    Gtk::ComboBoxText pageHistory_{true};
    Gtk::Menu fontMenu_;
    TFindBar findBar_;
    Gtk::Paned paned_{Gtk::ORIENTATION_HORIZONTAL};
    TSideBar leftHost_;
    THistoryPanel historyPanel_{pageHistory_};
    // Favorites in viewer mode with a usable store only.
    TFavoritesCommands favorites_{FavoritesHost()};
    TSearchPanel searchPanel_{*this};
    TSearchHighlight highlight_;  // a search result on its way
    Gtk::Box hostPanel_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box statusBar_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label statusPanel0_;
    Gtk::ProgressBar statusPanel1_;
    Gtk::Label statusPanel2_;
    Glib::RefPtr<Gtk::CssProvider> css_;
    TPrintCommands print_;
    TClipboardGuard clipboardGuard_;
    // Form actions: made once the browser and the texts are in place.
    std::unique_ptr<TFormHost> formHost_;
    std::unique_ptr<TFormActions> formActions_;
    std::unique_ptr<TAuthoring> authoring_;
};

}  // namespace quillora
