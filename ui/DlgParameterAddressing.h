// The addressing page: how many groups and single devices the gateway addresses. A change deletes
// what the new mode cannot hold, after asking.
#pragma once

#include "ui/ParameterDialog.h"

class CDlgParameterAddressing final : public CParameterDialog
{
    Q_OBJECT

public:
    explicit CDlgParameterAddressing(IMainWindow& main);

protected:
    void OnSelChange(int idc) override;

private:
    void OnAddressingModeChange();
};
