#pragma once

#include <QPointer>
#include <QWidget>

class DButton;
class DesktopProvider;
class QCheckBox;
class MarketSchemesModel;
class QLineEdit;
class QPushButton;
class ReportDialog;
struct StatusAnswer;
class SchemeListPanel;
struct Holders;

// The market side: a search field; the shared schemes (those holding the searched text, while
// there is one) in one of four orders (a row of buttons, the current one bold), page by page as
// the list is scrolled; the selected scheme's description with its author and dates; like,
// download and report. Like is enabled
// while somebody is signed in and no like is under way; download while the local store does not
// hold the selected scheme and no download is under way; neither while the list is the copy kept
// for offline use, which a notice above it says. A button whose request is under way says so to
// screen readers.
class MarketWidget : public QWidget {
    Q_OBJECT
public:
    explicit MarketWidget(const Holders& holders, QWidget* parent = nullptr);

    MarketSchemesModel* model() const { return m_model; }
    SchemeListPanel* panel() const { return m_panel; }
    QLineEdit* searchField() const { return m_search; }
    DButton* likeButton() const { return m_like; }
    DButton* downloadButton() const { return m_download; }
    // Reports the selected entry, after asking why in reportDialog() (signed in only).
    DButton* reportButton() const { return m_report; }
    ReportDialog* reportDialog() const;
    QColor _getItemBackgroundColor(int index, const QString& uuid) const;
    // Lists only the schemes whose every binding works on this desktop.
    QCheckBox* worksHereFilter() const { return m_worksHere; }
    DesktopProvider* desktop() const { return m_desktop; }

private:
    void refreshActions();
    void refreshNotice();
    void retranslate();
    // Asks first when the scheme's commands were marked.
    void download();
    void report();
    void reported(const StatusAnswer& answer);
    void startDownload();

    const Holders& m_holders;
    MarketSchemesModel* m_model;
    QLineEdit* m_search;
    SchemeListPanel* m_panel;
    DButton* m_like;
    DButton* m_download;
    DButton* m_report;
    QPointer<ReportDialog> m_reportDialog;
    QCheckBox* m_worksHere;
    DesktopProvider* m_desktop;
};
