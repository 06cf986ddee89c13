// Operations not built yet (tabs, scan and preparation, filtering, selection): each does nothing.
#include "library/LibraryModel.h"

namespace kestrane::app {

void LibraryModel::open(const std::filesystem::path&) {}
void LibraryModel::chooseFolder() {}
void LibraryModel::reload() {}
void LibraryModel::closeTab(const std::filesystem::path&) {}
void LibraryModel::cancelScan() {}
void LibraryModel::cancelPreparation() {}
void LibraryModel::select(std::optional<PhotoID>) {}
void LibraryModel::selectClick(const PhotoID&, unsigned) {}
void LibraryModel::move(int) {}
void LibraryModel::selectAll() {}
void LibraryModel::applyFilter() {}
void LibraryModel::beginScan(const PhotoID&) {}
void LibraryModel::rememberTab() {}

} // namespace kestrane::app
