/*
 * Maps side bar pages to names and to tool bar button names. It hosts one page per SideBarPage in
 * a tab-less notebook, under a caption and a close button. Toggle opens a page, or closes the bar
 * when that page is already open. Every change goes through SetOpen, which reports the open page
 * to onChanged. ShowPressed marks a tool bar button with a CSS class that the provider installed
 * in the constructor styles.
 */
#include "viewer/gtk/side_bar.h"

namespace quillora {

namespace {
constexpr const char* kPressedClass = "sidebar-open";
}

const char* SideBarPageName(SideBarPage page) {
    switch (page) {
        case SideBarPage::History: return "history";
        case SideBarPage::Favorites: return "favorites";
        case SideBarPage::Search: return "search";
        case SideBarPage::None: break;
    }
    return "none";
}

const char* SideBarButtonName(SideBarPage page) {
    // Returns an empty string when no entry in kSideBarButtons has this page.
    for (const auto& button : kSideBarButtons)
        if (button.page == page) return button.name;
    return "";
}

SideBarPage SideBarPageFromName(const std::string& name) {
    // This is the inverse of SideBarPageName for the three real pages. Any other text, "none"
    // included, gives None.
    for (auto page : {SideBarPage::History, SideBarPage::Favorites, SideBarPage::Search})
        if (name == SideBarPageName(page)) return page;
    return SideBarPage::None;
}

TSideBar::TSideBar() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    set_name("LeftHost");
    caption_.set_xalign(0);
    caption_.set_ellipsize(Pango::ELLIPSIZE_END);
    bCloseLeft_.set_relief(Gtk::RELIEF_NONE);
    bCloseLeft_.set_name("bCloseLeft");
    // The cross is no word for a screen reader.
    bCloseLeft_.get_accessible()->set_name("关闭浏览器栏");
    bCloseLeft_.signal_clicked().connect([this] { Close(); });
    lPanel_.set_name("LPanel");
    lPanel_.pack_start(caption_, Gtk::PACK_EXPAND_WIDGET);
    lPanel_.pack_start(bCloseLeft_, Gtk::PACK_SHRINK);
    lNotebook_.set_name("lNotebook");
    lNotebook_.set_show_tabs(false);
    lNotebook_.set_show_border(false);
    // SetPageContent and Toggle use the enum value as the page index, so these three placeholder
    // boxes take the pages by that value.
    for (int i = 0; i < 3; ++i) lNotebook_.append_page(*Gtk::make_managed<Gtk::Box>());
    pack_start(lPanel_, Gtk::PACK_SHRINK);
    pack_start(lNotebook_, Gtk::PACK_EXPAND_WIDGET);
    set_size_request(200, -1);

    // A pressed tool bar button: sunk in, as long as its page is open.
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".sidebar-open button { background-image: none; background-color: #a8a8a8; "
                        "box-shadow: inset 1px 1px 2px rgba(0,0,0,0.45); }");
    // The provider applies to the whole default screen, so the rule reaches any widget that
    // carries the class, not only this bar's.
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void TSideBar::SetPageContent(SideBarPage page, Gtk::Widget& content) {
    const int index = static_cast<int>(page);
    // Negative values are refused here. An index past the notebook's pages makes get_nth_page
    // return null, which the next check catches.
    if (index < 0) return;
    auto* box = dynamic_cast<Gtk::Box*>(lNotebook_.get_nth_page(index));
    if (!box) return;
    box->pack_start(content, Gtk::PACK_EXPAND_WIDGET);
    content.show_all();
}

void TSideBar::Toggle(SideBarPage page, const std::string& caption) {
    // Pressing the button of the page already shown closes the bar, and None always closes it.
    if (page == SideBarPage::None || (get_visible() && open_ == page)) {
        Close();
        return;
    }
    lNotebook_.set_current_page(static_cast<int>(page));
    // The two leading spaces indent the caption from the bar's edge.
    caption_.set_text("  " + caption);
    show();
    SetOpen(page);
}

void TSideBar::Close() {
    hide();
    SetOpen(SideBarPage::None);
}

void TSideBar::SetOpen(SideBarPage page) {
    open_ = page;
    if (onChanged) onChanged(page);
}

void TSideBar::ShowPressed(Gtk::Widget& button, bool pressed) {
    auto style = button.get_style_context();
    // The rule's selector matches a button beneath the widget that carries the class.
    if (pressed) style->add_class(kPressedClass);
    else style->remove_class(kPressedClass);
}

}  // namespace quillora
