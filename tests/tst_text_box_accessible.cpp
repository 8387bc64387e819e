// What screen readers meet of the text box through its accessible interface: edits
// made through it, with the ranges AT-SPI clients send.

#include "window/text_box.h"
#include "window/text_box_accessible.h"

#include <QAccessible>
#include <QTest>

using namespace morvanel;

class TextBoxAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void editedThroughInterface_data();
    void editedThroughInterface();
};

void TextBoxAccessibleTest::editedThroughInterface_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("left"); // the box's text afterwards

    // An end of -1 is the end of the text; every other range outside the text is
    // clamped to it, never turned round.
    QTest::newRow("delete 5 to -1") << 5 << -1 << "" << "Hello";
    QTest::newRow("delete 5 to past the end") << 5 << 100 << "" << "Hello";
    QTest::newRow("delete 0 to -1") << 0 << -1 << "" << "";
    QTest::newRow("delete with the end before the start") << 5 << 2 << "" << "Hello world";
    QTest::newRow("delete with an end below -1") << 5 << -7 << "" << "Hello world";
    QTest::newRow("delete from before the text") << -3 << 6 << "" << "world";
    QTest::newRow("delete from past the end") << 40 << -1 << "" << "Hello world";
    QTest::newRow("replace 6 to -1") << 6 << -1 << "there" << "Hello there";
    QTest::newRow("replace with the end before the start") << 6 << 0 << "big " << "Hello big world";
    QTest::newRow("insert past the end") << 100 << 100 << "!" << "Hello world!";
    QTest::newRow("insert before the text") << -5 << -5 << "¡" << "¡Hello world";
}

void TextBoxAccessibleTest::editedThroughInterface()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, inserted);
    QFETCH(QString, left);

    TextBox box;
    box.setText(QStringLiteral("Hello world"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(accessible && accessible->editableTextInterface());
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    if (inserted.isEmpty())
        editable->deleteText(start, end);
    else if (start == end)
        editable->insertText(start, inserted);
    else
        editable->replaceText(start, end, inserted);
    QCOMPARE(box.text(), left);
}

QTEST_MAIN(TextBoxAccessibleTest)
#include "tst_text_box_accessible.moc"
