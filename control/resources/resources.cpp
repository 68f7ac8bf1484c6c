// The resources are compiled in through qt_add_resources; this unit gives the
// library a body of its own.
namespace ka7::resources {
int Anchor() { return 0; }
}  // namespace ka7::resources
