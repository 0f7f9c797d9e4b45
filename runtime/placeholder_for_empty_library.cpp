// Keeps the library non-empty until its first sources arrive.
namespace nbx::runtime {
int LibraryAnchor() { return 0; }
}  // namespace nbx::runtime
