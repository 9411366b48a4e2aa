/*
 * Binds the page's single combo box to the addressing-mode parameter and passes its selection
 * changes to the model's mode change. A change the model refuses is rolled back in both the cached
 * value and the box. A change it accepts rebuilds the tree's addressing, and also its emergency
 * lamps when the result reports them changed.
 */
#include "ui/DlgParameterAddressing.h"

#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/WaitCursor.h"

namespace {

enum : int
{
    IdAddressing = 563,
};

} // namespace

CDlgParameterAddressing::CDlgParameterAddressing(IMainWindow& main) : CParameterDialog(247, main)
{
    static const BindingTable table{
        {Combo(IdAddressing, 562, param::kAddressingMode, BindCustom | BindBuffered)},
        {},
    };
    SetBindingTable(table);
}

void CDlgParameterAddressing::OnSelChange(int idc)
{
    if (idc == IdAddressing)
        OnAddressingModeChange();
    else
        CParameterDialog::OnSelChange(idc);
}

void CDlgParameterAddressing::OnAddressingModeChange()
{
    std::int32_t& cache = BoundRef(IdAddressing);
    // Kept so that a refused change can put the cache back to what it held before this selection.
    const std::int32_t old = cache;
    if (!ComboboxChanged(IdAddressing, 0, &cache))
        return;
    WaitCursor wait;
    const EditResult result = Model().ChangeAddressingMode(cache);
    // On a false result the cache is reset first and the box after it, so that the box and the
    // cached value agree again.
    if (!result) {
        cache = old;
        RestoreBoundValue(IdAddressing);
        return;
    }
    // The rebuild may select another node, which replaces this page: nothing of it is used after.
    if (CPluginTreeCtrlView* tree = Tree()) {
        tree->UpdateAddressing();
        if (result.changes & EditEmergencyLamps)
            tree->UpdateEmergencyLamps(nullptr);
    }
}
