// Keeps the library non-empty until its first sources arrive.
namespace TAVIK {
int LibraryAnchor() { return 0; }
}  // namespace TAVIK
