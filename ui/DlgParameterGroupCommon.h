// The page of a group or single device: name, device number and type, the lightness window and the
// values kept inside it, here and in the group's other pages, scenes and effects.
#pragma once

#include "ui/ParameterDialog.h"

class QTreeWidgetItem;

class CDlgParameterGroupCommon final : public CParameterDialog
{
    Q_OBJECT

public:
    // groupNr: 1..32 a group, 33..96 a single device (32 + device number).
    CDlgParameterGroupCommon(IMainWindow& main, int groupNr);
    int GroupNr() const { return m_nGroupNr; }

    void RefreshGroupName();
    void RefreshAllComboboxLightnessValues();

protected:
    bool OnInitDialog() override;
    void OnSelChange(int idc) override;
    void OnKillFocus(int idc) override;
    bool PreTranslateMessage(const QKeyEvent& key) override;

private:
    UniqueNr P(UniqueNr base) const;
    bool IsSingle() const { return ::IsSingle(m_nGroupNr); }
    QTreeWidgetItem* Node() const;

    void InitParamBaseLightnessValue();
    void InitParamMaxLightnessValue();
    void InitParamLightnessAfterReturnBusPower();
    void InitAdditionalFunctionRoutines();
    // The question before values in use are moved into a narrower window.
    bool AskRange(UniqueNr textNr, const char* englishDefault, const QString& limitText);
    void OnBaseOrMaxChange(bool base);
    void OnDeviceNumberChange();
    void OnDeviceTypeChange();
    void OnBindingChanged(int idc) override;

    int m_nGroupNr;
    QString m_strName;
    std::int32_t m_nDeviceNr = 0;
    std::int32_t m_nDeviceType = 0;
    std::int32_t m_nBase = 1;
    std::int32_t m_nMax = 173;
};
