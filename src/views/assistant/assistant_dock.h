#pragma once

#include "views/assistant/assistant_panel.h"
#include "views/assistant/assistant_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QQuickWindow>
#include <QObject>
#include <QPointer>
#include <QString>


namespace quillmar::desktop {
class DialogHost;
}

namespace quillmar::views {

// The assistant's dock: a strip at the right edge of the main window, as
// wide as the user dragged it (kept in "assistant-dock.txt"), from which the
// conversation pops out into a window of its own and docks back.
//
// The main window places it as the last column of its content row:
//   AssistantDock { dock: mainViewModel.assistantDock; visible: mainViewModel.showAssistant
//                   Layout.fillHeight: true; Layout.preferredWidth: width }
// with `assistantDock.SetAssistant(mainViewModel's conversation)` done in C++.
// The dock's width is `shownWidth`: the saved width held to what leaves the
// main view its room (`topLevelWidth` follows the window), 0 while popped out.
class AssistantDockViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(quillmar::views::AssistantViewModel* assistant READ Assistant WRITE SetAssistant NOTIFY assistantChanged FINAL)
    Q_PROPERTY(quillmar::views::AssistantPanelController* panel READ Panel CONSTANT FINAL)
    Q_PROPERTY(double width READ Width NOTIFY widthChanged FINAL)
    Q_PROPERTY(double topLevelWidth READ TopLevelWidth WRITE SetTopLevelWidth NOTIFY topLevelWidthChanged FINAL)
    Q_PROPERTY(double shownWidth READ ShownWidth NOTIFY shownWidthChanged FINAL)
    Q_PROPERTY(bool poppedOut READ PoppedOut NOTIFY poppedOutChanged FINAL)

public:
    static constexpr double kDefaultWidth = 400;
    static constexpr double kMinWidth = 300;
    // What the dock always leaves to the main view: the left column (364) and
    // the content area with its margins as wide as the smallest window leaves
    // them beside a dock of the default width (1040 - 400). With only 360 the
    // left column alone took it all, and a dock dragged wide squeezed the
    // overview or a server page to a sliver, its texts a letter a line.
    static constexpr double kMainViewRoom = 640;

    // `widthFile` is where the width is kept; `host` shows the settings window.
    explicit AssistantDockViewModel(QString widthFile, desktop::DialogHost* host = nullptr, QObject* parent = nullptr);
    ~AssistantDockViewModel() override;

    // "assistant-dock.txt" in the per-user folder.
    static QString DefaultWidthFile();

    AssistantViewModel* Assistant() const { return panel_->Assistant(); }
    void SetAssistant(AssistantViewModel* assistant) { panel_->SetAssistant(assistant); }
    AssistantPanelController* Panel() const { return panel_; }
    const QString& WidthFile() const { return widthFile_; }
    // The dock's own width (kept while popped out).
    double Width() const { return width_; }
    // The window's width; 0 or less: no window, so no largest width.
    double TopLevelWidth() const { return topLevelWidth_; }
    void SetTopLevelWidth(double width);
    double ShownWidth() const;
    bool PoppedOut() const { return poppedOut_; }

    // The saved width: 400 when the file is missing, unreadable, not a
    // finite number or below 300.
    static double LoadWidth(const QString& file);
    // Writes the width rounded to a whole number (halves to even), replacing
    // the file whole; a failure is ignored.
    static void SaveWidth(const QString& file, double width);
    // The largest width in a window this wide: max(300, width - 640); none
    // (infinity) without a window.
    static double MaxWidth(double topLevelWidth);
    static double Clamped(double width, double topLevelWidth);

    // The handle moved by `dx` (to the left is negative: the dock widens).
    Q_INVOKABLE void dragBy(double dx);
    // The drag ended: the width is saved, when the handle moved.
    Q_INVOKABLE void dragEnded();
    // Pop out: true when a window is to be made; false when one is open
    // already (bring it to the front).
    Q_INVOKABLE bool popOut();
    // The pop-out window closed, for any reason: the dock comes back at the
    // width it had; the file is not written.
    Q_INVOKABLE void poppedIn();
    // Places a pop-out window in the middle of its owner.
    Q_INVOKABLE static void centre(QQuickWindow* window, QQuickWindow* owner);

signals:
    void assistantChanged();
    void widthChanged();
    void topLevelWidthChanged();
    void shownWidthChanged();
    void poppedOutChanged();

private:
    void SetWidth(double width);

    QString widthFile_;
    AssistantPanelController* panel_;
    double width_;
    double topLevelWidth_ = 0;
    bool poppedOut_ = false;
    // The handle moved since the last drag ended.
    bool dragged_ = false;
};

} // namespace quillmar::views
