// Operations not built yet (marks and saving, previews and zoom, transfers, dispatcher): each does
// nothing.
#include "library/LibraryModel.h"

namespace kestrane::app {

void LibraryModel::setRating(int) {}
void LibraryModel::setLabel(SessionLabel) {}
void LibraryModel::clearSelectedMarks() {}
void LibraryModel::savePending() {}
QCoro::Task<> LibraryModel::performSave() { co_return; }
void LibraryModel::resolveConflict(bool) {}
void LibraryModel::scheduleSave() {}
void LibraryModel::setZoom(double zoom) { setZoomValue(zoom); }
void LibraryModel::loadPreview() {}
void LibraryModel::prefetchNeighbors() {}
void LibraryModel::chooseTransfer(TransferKind) {}
void LibraryModel::confirmTransfer() {}
void LibraryModel::run(ActionID) {}

} // namespace kestrane::app
