// Keeps KestraneAppLib non-empty until the application's models land.
namespace kestrane::app {
int appLibraryAnchor = 0;
}
