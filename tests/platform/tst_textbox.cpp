#include <QtTest>
class TestTextBox : public QObject { Q_OBJECT };
QTEST_MAIN(TestTextBox)
#include "tst_textbox.moc"
