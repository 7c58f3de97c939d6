// The engine's runtime; the protocol work lives beside it.
namespace pelarim {
}
