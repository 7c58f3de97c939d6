/*
 * Checks that a Mac App Store package is recognised from the files around its executable. Each
 * case builds a small bundle in a temporary directory and passes the path of the executable inside
 * it. The test relies on plain file access, so it can run on other platforms too.
 */
#include "core/platform/platform_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

TEST(PlatformInfoTest, StorePackageIsRecognisedByItsBundleFiles)
{
    struct Case
    {
        const char* name;
        QStringList files;
        QStringList directories;
        bool expected;
    };
    // Either marker is enough, but it must be a regular file directly under Contents. A directory
    // with the receipt's name does not count, nor do the same files below Contents/MacOS.
    const Case cases[] = {
        {"receipt", {QStringLiteral("Contents/_MASReceipt/receipt")}, {}, true},
        {"provisioning profile", {QStringLiteral("Contents/embedded.provisionprofile")}, {}, true},
        {"neither", {QStringLiteral("Contents/Info.plist")}, {}, false},
        {"receipt is a directory", {}, {QStringLiteral("Contents/_MASReceipt/receipt")}, false},
        {"receipt beside the executable",
         {QStringLiteral("Contents/MacOS/_MASReceipt/receipt"),
          QStringLiteral("Contents/MacOS/embedded.provisionprofile")},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bundle;
        QDir root(bundle.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("Contents/MacOS")));
        for (const QString& dir : c.directories)
            ASSERT_TRUE(root.mkpath(dir));
        for (const QString& path : c.files) {
            // Creates the parent directories first, since opening a file for writing does not
            // create them.
            ASSERT_TRUE(root.mkpath(QFileInfo(root.filePath(path)).path()));
            QFile file(root.filePath(path));
            // Opening creates an empty file, which suffices because just its presence counts.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The executable is never created, so the answer rests on its path and the markers alone.
        EXPECT_EQ(
            PlatformInfo::isMacAppStorePackage(root.filePath(QStringLiteral("Contents/MacOS/Quorvanth"))),
            c.expected);
    }
    // An empty path and a bundle that does not exist both give false rather than an error.
    EXPECT_FALSE(PlatformInfo::isMacAppStorePackage(QString()));
    EXPECT_FALSE(PlatformInfo::isMacAppStorePackage(QStringLiteral("/no/such/bundle/Contents/MacOS/app")));
}

} // namespace
