#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/translation_applier.h"

#include <set>
#include <vector>

namespace quillora {

namespace {

Gtk::Widget* Find(const NamedControls& controls, const std::string& name) {
    const auto it = controls.find(name);
    return it == controls.end() ? nullptr : it->second;
}

// Sets the caption a control shows; false for a control that shows none
// (a separator keeps being a separator).
bool SetCaption(Gtk::Widget& widget, const std::string& text) {
    const std::string label = ToolkitMnemonic(text);
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(&widget) || dynamic_cast<Gtk::SeparatorToolItem*>(&widget)) {
        return false;
    }
    if (auto* tool = dynamic_cast<Gtk::ToolButton*>(&widget)) {
        tool->set_label(label);
        tool->set_use_underline(true);
    } else if (auto* item = dynamic_cast<Gtk::MenuItem*>(&widget)) {
        item->set_label(label);
        item->set_use_underline(true);
    } else if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
        button->set_label(label);
        button->set_use_underline(true);
    } else if (auto* plain = dynamic_cast<Gtk::Label*>(&widget)) {
        plain->set_text_with_mnemonic(label);
    } else {
        return false;
    }
    return true;
}

// A caption with words in it (not a symbol such as a close button's cross).
bool ShowsWords(Gtk::Widget& widget) {
    Glib::ustring caption;
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(&widget)) return false;
    if (auto* tool = dynamic_cast<Gtk::ToolButton*>(&widget)) caption = tool->get_label();
    else if (auto* item = dynamic_cast<Gtk::MenuItem*>(&widget)) caption = item->get_label();
    else if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) caption = button->get_label();
    for (const gunichar c : caption) {
        if (g_unichar_isalpha(c)) return true;
    }
    return false;
}

// The search-where list is a drop-down of texts: its entries are replaced
// in place, and the chosen one stays chosen.
void ReplaceSearchWhere(Gtk::ComboBoxText& combo, const TranslationPlan& plan) {
    const int active = combo.get_active_row_number();
    const int count = static_cast<int>(combo.get_model()->children().size());
    for (int i = 0; i < static_cast<int>(plan.searchWhere.size()) && i < count; ++i) {
        if (!plan.searchWhere[i]) continue;
        combo.remove_text(i);
        combo.insert(i, *plan.searchWhere[i]);
    }
    if (active >= 0) combo.set_active(active);
}

}  // namespace

void ApplyTranslationPlan(const TranslationPlan& plan, const NamedControls& controls) {
    std::set<std::string> changed;
    for (const auto& [name, text] : plan.toolBar) {
        Gtk::Widget* widget = Find(controls, name);
        if (!widget) continue;
        SetCaption(*widget, text);
        widget->set_tooltip_text(text);
        changed.insert(name);
    }
    for (const auto& [name, text] : plan.menu) {
        if (Gtk::Widget* widget = Find(controls, name); widget && SetCaption(*widget, text)) changed.insert(name);
    }
    // The pop-up menus follow the main menu whether or not it was translated.
    for (const auto& [main, popup] : kPopupMenuFollowers) {
        auto* from = dynamic_cast<Gtk::MenuItem*>(Find(controls, main));
        auto* to = dynamic_cast<Gtk::MenuItem*>(Find(controls, popup));
        if (!from || !to) continue;
        to->set_label(from->get_label());
        to->set_use_underline(from->get_use_underline());
        if (!changed.count(main)) continue;
        changed.insert(popup);
        g_debug("pop-up item %s follows %s: \"%s\"", popup, main, to->get_label().c_str());
    }
    for (const auto& [name, text] : plan.searching) {
        Gtk::Widget* widget = Find(controls, name);
        if (!widget) continue;
        if (dynamic_cast<Gtk::CheckButton*>(widget)) SetCaption(*widget, text);
        else widget->set_tooltip_text(text);
        changed.insert(name);
    }
    if (auto* where = dynamic_cast<Gtk::ComboBoxText*>(Find(controls, "cbSearchWhere"))) {
        ReplaceSearchWhere(*where, plan);
    }

    if (plan.toolBar.empty() && plan.menu.empty() && plan.searching.empty()) return;
    if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
    // Which captions kept the window's own text: a translation meant to be
    // complete leaves none.
    std::string kept;
    for (const auto& [name, widget] : controls) {
        if (!changed.count(name) && ShowsWords(*widget)) kept += (kept.empty() ? "" : " ") + name;
    }
    g_debug("translation applied to %zu controls; own captions kept: %s", changed.size(),
            kept.empty() ? "none" : kept.c_str());
}

TranslationPlan ApplyTranslation(const TranslationFile& file, const NamedControls& controls) {
    std::vector<std::string> names;
    for (const auto& [name, widget] : controls) names.push_back(name);
    TranslationPlan plan = PlanTranslation(file, names);
    ApplyTranslationPlan(plan, controls);
    return plan;
}

}  // namespace quillora
