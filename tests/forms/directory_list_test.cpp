#include "forms/directory_list.h"

#include <QFile>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <string>

#include "fixtures/jaw_builder.h"

namespace sagasu::forms {
namespace {

using sagasu::testing::TempDir;

// The entry whose shown text, without its indent, is `text`.
QTreeWidgetItem* ItemShowing(DirectoryListBox& list, const QString& text) {
  for (QTreeWidgetItemIterator it(&list); *it; ++it) {
    if ((*it)->text(0) == text) return *it;
  }
  return nullptr;
}

}  // namespace

class DirectoryListTest : public QObject {
  Q_OBJECT

 private slots:
  void nameThatIsNotUtf8CanBeOpened();
};

void DirectoryListTest::nameThatIsNotUtf8CanBeOpened() {
  // "テスト" in Shift-JIS, as an old archive copied byte for byte names a folder; not UTF-8.
  TempDir tree;
  const std::string sjis = "\x83\x65\x83\x58\x83\x67";
  const std::filesystem::path folder = tree.path() / sjis;
  std::filesystem::create_directories(folder / "inner");
  DirectoryListBox list;
  QCOMPARE(list.SetPath(QFile::decodeName(tree.path().c_str())), engine::ErrorNumber::kNone);
  const QString shown = QFile::decodeName(QByteArray::fromStdString(sjis));
  QTreeWidgetItem* item = ItemShowing(list, shown);
  QVERIFY(item != nullptr);
  list.OpenItem(item);
  QCOMPARE(list.pathBytes(), QByteArray::fromStdString(folder.string()));
  QVERIFY(ItemShowing(list, QStringLiteral("inner")) != nullptr);
  // And back up the chain to where it began.
  list.OpenItem(ItemShowing(list, QFile::decodeName(tree.path().filename().c_str())));
  QCOMPARE(list.pathBytes(), QByteArray::fromStdString(tree.path().string()));
}

}  // namespace sagasu::forms

QTEST_MAIN(sagasu::forms::DirectoryListTest)
#include "directory_list_test.moc"
