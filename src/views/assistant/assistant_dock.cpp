#include "views/assistant/assistant_dock.h"

#include "base/atomic_file.h"
#include "core/paths.h"
#include "desktop/dialog_host.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <cmath>
#include <limits>
#include <utility>

namespace quillmar::views {

namespace {

// A width file is a few characters; anything longer is not one.
constexpr qint64 kMaxFileBytes = 64;

} // namespace

AssistantDockViewModel::AssistantDockViewModel(QString widthFile, desktop::DialogHost* host, QObject* parent)
    : QObject(parent),
      widthFile_(std::move(widthFile)),
      panel_(new AssistantPanelController(host, this)),
      width_(LoadWidth(widthFile_)) {
    connect(panel_, &AssistantPanelController::assistantChanged, this, &AssistantDockViewModel::assistantChanged);
}

AssistantDockViewModel::~AssistantDockViewModel() = default;

QString AssistantDockViewModel::DefaultWidthFile() {
    return QDir(QuillmarPaths::AppDataFolder()).filePath(QStringLiteral("assistant-dock.txt"));
}

double AssistantDockViewModel::LoadWidth(const QString& file) {
    // Anything but a small file that reads (a pipe, a folder...) gives the
    // default width; it is never waited for.
    const FileRead read = AtomicFile::Read(file, kMaxFileBytes);
    if (read.found != FileRead::Found::File) return kDefaultWidth;
    const QByteArray& bytes = read.bytes;
    QLocale invariant = QLocale::c();
    invariant.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double width = invariant.toDouble(QString::fromUtf8(bytes).trimmed(), &ok);
    if (!ok || !std::isfinite(width) || width < kMinWidth) return kDefaultWidth;
    return width;
}

void AssistantDockViewModel::SaveWidth(const QString& file, double width) {
    // nearbyint rounds halves to the even neighbour in the default mode.
    const auto whole = static_cast<qint64>(std::nearbyint(width));
    try {
        AtomicFile::Write(file, QByteArray::number(whole));
    } catch (const std::exception&) {
        // The dock keeps its width until the program ends.
    }
}

double AssistantDockViewModel::MaxWidth(double topLevelWidth) {
    if (topLevelWidth <= 0) return std::numeric_limits<double>::infinity();
    return std::max(kMinWidth, topLevelWidth - kMainViewRoom);
}

double AssistantDockViewModel::Clamped(double width, double topLevelWidth) {
    return std::clamp(width, kMinWidth, MaxWidth(topLevelWidth));
}

void AssistantDockViewModel::SetTopLevelWidth(double width) {
    if (topLevelWidth_ == width) return;
    topLevelWidth_ = width;
    emit topLevelWidthChanged();
    emit shownWidthChanged();
}

double AssistantDockViewModel::ShownWidth() const { return poppedOut_ ? 0 : Clamped(width_, topLevelWidth_); }

void AssistantDockViewModel::SetWidth(double width) {
    if (width_ == width) return;
    width_ = width;
    emit widthChanged();
    emit shownWidthChanged();
}

void AssistantDockViewModel::dragBy(double dx) {
    if (poppedOut_ || !std::isfinite(dx) || dx == 0) return;
    dragged_ = true;
    SetWidth(Clamped(Clamped(width_, topLevelWidth_) - dx, topLevelWidth_));
}

void AssistantDockViewModel::dragEnded() {
    // A click on the handle moved nothing: the width kept (perhaps wider
    // than this window allows) stays as it is.
    if (poppedOut_ || !std::exchange(dragged_, false)) return;
    SaveWidth(widthFile_, ShownWidth());
}

bool AssistantDockViewModel::popOut() {
    if (poppedOut_) return false;
    poppedOut_ = true;
    emit poppedOutChanged();
    emit shownWidthChanged();
    return true;
}

void AssistantDockViewModel::poppedIn() {
    if (!poppedOut_) return;
    poppedOut_ = false;
    emit poppedOutChanged();
    emit shownWidthChanged();
}

void AssistantDockViewModel::centre(QQuickWindow* window, QQuickWindow* owner) {
    desktop::DialogHost::CentreOn(window, owner);
}

} // namespace quillmar::views

#include "moc_assistant_dock.cpp"
