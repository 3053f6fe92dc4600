#pragma once

#include "widgets/footer_control.h"

class LocalSchemesProvider;
enum class SupportedLocale;

// The footer's language menu. Choosing a language switches the texts, remembers the choice for
// the window title of the next start, retitles the window and renames the system default scheme,
// whose name and description are texts of the table rather than stored data.
// The open menu is the child "languageMenu"; its actions are "language.zh_CN" and "language.en".
class LanguageSwitcher : public FooterControl {
    Q_OBJECT

public:
    explicit LanguageSwitcher(LocalSchemesProvider& store, QWidget* parent = nullptr);

    // What choosing an entry does.
    void choose(SupportedLocale locale);

private:
    void _openMenu();
    void _renameSystemDefault();

    LocalSchemesProvider& m_store;
};
