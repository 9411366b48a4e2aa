/*
 * Checks that a dialog built from a numbered template places its controls in dialog units scaled
 * from its font, gives cut-off text a tooltip, ends with a rejection through its Cancel button,
 * and fails to create for an unknown template. Every test constructs CTemplateDialog with a
 * template number and calls Create before looking up any control by its numeric id.
 */
#include "ui/TemplateDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

class TemplateDialogTests : public QObject
{
    Q_OBJECT

private slots:
    void controlsArePlacedInDialogUnitsOfTheFont()
    {
        CTemplateDialog dialog(103, nullptr);
        QVERIFY(dialog.Create());
        const QSize base = dialog.BaseUnits();
        QVERIFY(base.width() > 3 && base.height() > 8);
        auto* ok = dialog.Item<QPushButton>(1);
        QVERIFY(ok);
        QVERIFY(ok->isDefault());
        QCOMPARE(ok->geometry(), dialog.MapDialogRect(354, 298, 50, 14));
        // Across, a unit is a fifth wider than the font's: the host's texts are longer than the
        // templates' placeholders. Down, as the font says.
        QCOMPARE(dialog.WidthPercent(), 120);
        // Across, a unit is a quarter of the base width, times 120 %, rounded to nearest. With a
        // base width of 7: (354·7·240 + 400) / 800 = 743, as 743.4 rounds.
        QCOMPARE(ok->x(), (354 * base.width() * 120 * 2 + 400) / 800);
        // Down, a unit is an eighth of the base height, rounded. With a base height of 15:
        // (298·15·2 + 8) / 16 = 559, as 558.75 rounds.
        QCOMPARE(ok->y(), (298 * base.height() * 2 + 8) / 16);
        QCOMPARE(dialog.width(), (579 * base.width() * 120 * 2 + 400) / 800);
        QCOMPARE(dialog.GetDlgItemText(201), QStringLiteral("<Label>"));
        QVERIFY(dialog.GetDlgItemText(-1).startsWith(QStringLiteral("0.")));
        // An id the template does not hold gives a null item rather than a failure.
        QVERIFY(!dialog.GetDlgItem(999));
    }

    void aControlThatCutsItsTextCarriesItAsATooltip()
    {
        // The scene page: label 681 is 35 units wide, combobox 286 120.
        CTemplateDialog page(223, nullptr, true);
        QVERIFY(page.Create());
        const QString longText = QStringLiteral("KNX scene number on the bus");
        page.SetDlgItemText(681, longText);
        QCOMPARE(page.GetDlgItem(681)->toolTip(), longText);
        page.SetDlgItemText(681, QStringLiteral("No."));
        // The tooltip is set only while the text is cut; a text that fits clears it again.
        QCOMPARE(page.GetDlgItem(681)->toolTip(), QString());

        auto* combo = page.Item<QComboBox>(286);
        const QString longValue = QStringLiteral("value before the bus power failure and its return");
        combo->addItem(QStringLiteral("off"));
        combo->addItem(longValue);
        // A combobox's tooltip follows its current item, not the longest item it holds.
        QCOMPARE(combo->toolTip(), QString());
        combo->setCurrentIndex(1);
        QCOMPARE(combo->toolTip(), longValue);
        combo->setCurrentIndex(0);
        QCOMPARE(combo->toolTip(), QString());
    }

    void cancelButtonEndsWithReject()
    {
        CTemplateDialog dialog(236, nullptr);
        QVERIFY(dialog.Create());
        QVERIFY(dialog.Item<QProgressBar>(305));
        dialog.show();
        QTest::mouseClick(dialog.Item<QPushButton>(2), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    void aMissingTemplateIsNoDialog()
    {
        CTemplateDialog dialog(4711, nullptr);
        // Create returns false when no template has this number.
        QVERIFY(!dialog.Create());
    }
};

QTEST_MAIN(TemplateDialogTests)
#include "TemplateDialogTests.moc"
