#include "core/clipboard_writer.h"

#include "base/errors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace quillmar;

TEST(ClipboardWriter, PutsTheTextMarkedAsSecret) {
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier content"));
    for (const QString& text : {QStringLiteral("SELECT 1;\r\nGO"), QString(""), QString::fromUtf8("plan \xF0\x9F\x93\x88 ok")}) {
        EXPECT_TRUE(ClipboardWriter::SetText(text));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text(), text);
        EXPECT_EQ(data->data(ClipboardWriter::kExcludeFromHistoryType), "secret");
    }
    // Characters outside the Basic Multilingual Plane stay surrogate pairs.
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), QString::fromUtf8("plan \xF0\x9F\x93\x88 ok").size());
    EXPECT_THROW(ClipboardWriter::SetText(QString()), ArgumentMissingError);
}
