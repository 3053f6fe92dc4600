#pragma once

#include <QPointer>
#include <QToolButton>

class LocalSchemesProvider;
class QMenu;
enum class SupportedLocale;

// The footer's language menu. Choosing a language switches the texts, remembers the choice for
// the window title of the next start, retitles the window and renames the system default scheme,
// whose name and description are texts of the table rather than stored data.
// The open menu is the child "languageMenu"; its actions are "language.zh_CN" and "language.en".
class LanguageSwitcher : public QToolButton {
    Q_OBJECT

public:
    explicit LanguageSwitcher(LocalSchemesProvider& store, QWidget* parent = nullptr);

    QMenu* popupMenu() const;
    // What choosing an entry does.
    void choose(SupportedLocale locale);

private:
    void _retranslate();
    void _recolor();
    void _openMenu();
    void _renameSystemDefault();

    LocalSchemesProvider& m_store;
    QPointer<QMenu> m_menu;
};
