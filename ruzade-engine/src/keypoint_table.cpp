#include "keypoint_table.h"

#include "database_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using ruzade::Keypoint;

constexpr uint32_t kChunkBytes = 65536;
constexpr uint32_t kSampleSize = 100;
constexpr uintptr_t kLeafBit = 1;

// ---- 64 KB chunk pools ----

bool pool_add_chunk(KeypointTablePool* pool) {
  auto* c = static_cast<KeypointTableChunk*>(vizi_ruzade_malloc(sizeof(KeypointTableChunk)));
  if (!c) return false;
  c->remaining = kChunkBytes;
  c->next_free = c->data;
  c->next = pool->head;
  pool->head = c;
  return true;
}

void pool_free_all(KeypointTablePool* pool) {
  for (KeypointTableChunk* c = pool->head; c;) {
    KeypointTableChunk* next = c->next;
    vizi_ruzade_free(c);
    c = next;
  }
  pool->head = nullptr;
}

// Pool records are 8-byte aligned: nodes stay small, as searches walk many.
template <class T>
constexpr uint32_t pooled_size() {
  return (sizeof(T) + 7u) & ~7u;
}

template <class T>
T* pool_get(KeypointTablePool* pool) {
  constexpr uint32_t need = pooled_size<T>();
  if (!pool->head || pool->head->remaining < need) {
    if (!pool_add_chunk(pool)) return nullptr;
  }
  KeypointTableChunk* c = pool->head;
  T* p = reinterpret_cast<T*>(c->next_free);
  c->next_free += need;
  c->remaining -= need;
  return p;
}

// ---- tree helpers ----

bool is_leaf(const KeypointTableNode* n) { return (n->word1 & kLeafBit) != 0; }

uint32_t* leaf_magnitudes(const KeypointTableNode* n) {
  return reinterpret_cast<uint32_t*>(n->word1 & ~kLeafBit);
}

// Calls fn(keypoint, datum) for the leaf key and every bucket key of every leaf; false when the
// walk's stack could not be had.
template <class Fn>
bool walk_keys(const KeypointTableNode* root, Fn&& fn) {
  if (!root) return true;
  // The tree can be deep on unlucky data: an explicit stack instead of recursion.
  uint32_t cap = 64, depth = 0;
  auto* stack = static_cast<const KeypointTableNode**>(vizi_ruzade_malloc(cap * sizeof(KeypointTableNode*)));
  if (!stack) return false;
  stack[depth++] = root;
  while (depth) {
    const KeypointTableNode* n = stack[--depth];
    if (is_leaf(n)) {
      fn(n->leaf.keypoint, n->leaf.datum);
      for (const KeypointTableBucket* b = n->leaf.bucket; b; b = b->next) fn(b->keypoint, b->datum);
      continue;
    }
    if (depth + 2 > cap) {
      auto* grown = static_cast<const KeypointTableNode**>(
          vizi_ruzade_realloc(stack, 2 * cap * sizeof(KeypointTableNode*)));
      if (!grown) {
        vizi_ruzade_free(stack);
        return false;
      }
      stack = grown;
      cap *= 2;
    }
    stack[depth++] = n->inner.greater;
    stack[depth++] = n->inner.lesser;
  }
  vizi_ruzade_free(stack);
  return true;
}

void fill_magnitudes(uint32_t* block, const uint8_t* d) {
  for (int q = 0; q < 4; ++q) {
    uint32_t s = 0;
    for (int i = 0; i < 32; ++i) s += uint32_t(d[q * 32 + i]) * d[q * 32 + i];
    block[q] = s;
  }
}

struct BuildState {
  _VIZI_RuzadeKeypointTable* table;
  KeypointTablePool pool;
  uint32_t (*magnitudes)[4];
  uint32_t next_magnitude;
};

KeypointTableNode* make_leaf(BuildState& st, KeypointTableEntry* e) {
  auto* node = pool_get<KeypointTableNode>(&st.pool);
  if (!node) return nullptr;
  node->word1 = kLeafBit;
  node->leaf.keypoint = e->keypoint;
  node->leaf.datum = e->datum;
  node->leaf.bucket = nullptr;
  if (st.table->feature_vector_length == 128 && e->keypoint->type == 1) {
    uint32_t* block = st.magnitudes[st.next_magnitude++];
    fill_magnitudes(block, ruzade::kp_descriptor(e->keypoint));
    node->word1 = reinterpret_cast<uintptr_t>(block) | kLeafBit;
  }
  return node;
}

// Score n*Q - S^2 of every byte over the first `limit` entries; returns the best feature and
// its score, lowest index on ties.
uint64_t choose_feature(const KeypointTableEntry* list, uint32_t limit, uint32_t length,
                        uint32_t* feature, uint32_t* value) {
  uint64_t sum[512] = {}, sq[512] = {};
  uint64_t n = 0;
  for (const KeypointTableEntry* e = list; e && n < limit; e = e->next_divide, ++n) {
    const uint8_t* d = ruzade::kp_descriptor(e->keypoint);
    for (uint32_t i = 0; i < length; ++i) {
      sum[i] += d[i];
      sq[i] += uint32_t(d[i]) * d[i];
    }
  }
  uint64_t best = 0;
  *feature = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint64_t score = n * sq[i] - sum[i] * sum[i];
    if (score > best) {
      best = score;
      *feature = i;
    }
  }
  *value = n ? static_cast<uint32_t>(sum[*feature] / n) : 0;
  return best;
}

struct DivideTask {
  KeypointTableEntry* list;
  KeypointTableNode** slot;
};

// Divides the whole entry list into a tree; an explicit stack keeps deep trees off the call stack.
bool divide_all(BuildState& st, KeypointTableEntry* list, KeypointTableNode** root) {
  const uint32_t length = std::min<uint32_t>(st.table->feature_vector_length, 512);
  uint32_t cap = 64, depth = 0;
  auto* stack = static_cast<DivideTask*>(vizi_ruzade_malloc(cap * sizeof(DivideTask)));
  if (!stack) return false;
  bool ok = true;
  stack[depth++] = {list, root};
  while (ok && depth) {
    DivideTask t = stack[--depth];
    if (!t.list->next_divide) {
      *t.slot = make_leaf(st, t.list);
      ok = *t.slot != nullptr;
      continue;
    }
    uint32_t feature, value;
    uint64_t score = choose_feature(t.list, kSampleSize, length, &feature, &value);
    if (score == 0) {
      // A sample without variation may still head a list that varies further on: only keys
      // identical to the leaf's may share its bucket (they share its magnitude block too).
      score = choose_feature(t.list, UINT32_MAX, length, &feature, &value);
    }
    if (score == 0) {
      KeypointTableNode* leaf = make_leaf(st, t.list);
      ok = leaf != nullptr;
      for (KeypointTableEntry* e = t.list->next_divide; ok && e; e = e->next_divide) {
        auto* b = pool_get<KeypointTableBucket>(&st.pool);
        if (!b) {
          ok = false;
          break;
        }
        b->datum = e->datum;
        b->keypoint = e->keypoint;
        b->next = leaf->leaf.bucket;
        leaf->leaf.bucket = b;
      }
      *t.slot = leaf;
      continue;
    }
    KeypointTableEntry* lesser = nullptr;
    KeypointTableEntry* greater = nullptr;
    uint32_t nl = 0, ng = 0;
    for (KeypointTableEntry* e = t.list; e;) {
      KeypointTableEntry* next = e->next_divide;
      if (ruzade::kp_descriptor(e->keypoint)[feature] <= value) {
        e->next_divide = lesser;
        lesser = e;
        ++nl;
      } else {
        e->next_divide = greater;
        greater = e;
        ++ng;
      }
      e = next;
    }
    if (!nl || !ng) {
      std::fprintf(stderr,
                   "failed to divide list: nlesser=%u, ngreater=%u; dividing_feature=%u, "
                   "dividing_value=%u\n",
                   nl, ng, feature, value);
      ok = false;
      break;
    }
    auto* node = pool_get<KeypointTableNode>(&st.pool);
    if (!node) {
      ok = false;
      break;
    }
    node->word1 = 0;
    node->inner.feature = static_cast<int16_t>(feature);
    node->inner.value = static_cast<int16_t>(value);
    node->inner.lesser = node->inner.greater = nullptr;
    *t.slot = node;
    if (depth + 2 > cap) {
      auto* grown = static_cast<DivideTask*>(vizi_ruzade_realloc(stack, 2 * cap * sizeof(DivideTask)));
      if (!grown) {
        ok = false;
        break;
      }
      stack = grown;
      cap *= 2;
    }
    // Greater pushed first so the lesser side is divided first.
    stack[depth++] = {greater, &node->inner.greater};
    stack[depth++] = {lesser, &node->inner.lesser};
  }
  vizi_ruzade_free(stack);
  return ok;
}

// Builds a new tree; on failure the previous tree (if any) stays in place and searchable.
bool build(_VIZI_RuzadeKeypointTable* t) {
  BuildState st{t, {nullptr}, nullptr, 0};
  if (!pool_add_chunk(&st.pool)) return false;
  if (t->count) {
    st.magnitudes = static_cast<uint32_t(*)[4]>(vizi_ruzade_malloc(sizeof(uint32_t[4]) * t->count));
    if (!st.magnitudes) {
      pool_free_all(&st.pool);
      return false;
    }
  }
  KeypointTableNode* root = nullptr;
  bool ok = true;
  if (t->entries) {
    for (KeypointTableEntry* e = t->entries; e; e = e->next) e->next_divide = e->next;
    ok = divide_all(st, t->entries, &root);
  }
  if (!ok) {
    pool_free_all(&st.pool);
    vizi_ruzade_free(st.magnitudes);
    return false;
  }
  pool_free_all(&t->node_pool);
  vizi_ruzade_free(t->magnitudes);
  t->node_pool = st.pool;
  t->magnitudes = st.magnitudes;
  t->next_magnitude = st.next_magnitude;
  t->root = root;
  t->rebuild_needed = 0;
  return true;
}

bool ensure_built(_VIZI_RuzadeKeypointTable* t) { return !t->rebuild_needed || build(t); }

// Replaces the entry list by one entry per key still in the tree, dropping removed keys.
bool compact(_VIZI_RuzadeKeypointTable* t) {
  if (!t->removal_pending) return true;
  KeypointTablePool pool{nullptr};
  if (!pool_add_chunk(&pool)) return false;
  KeypointTableEntry* head = nullptr;
  KeypointTableEntry** tail = &head;
  bool ok = true;
  const bool walked = walk_keys(t->root, [&](Keypoint* kp, void* datum) {
    if (!ok) return;
    auto* e = pool_get<KeypointTableEntry>(&pool);
    if (!e) {
      ok = false;
      return;
    }
    *e = {kp, datum, nullptr, nullptr};
    *tail = e;
    tail = &e->next;
  });
  if (!ok || !walked) {
    pool_free_all(&pool);
    return false;
  }
  for (KeypointTableEntry* e = head; e; e = e->next) ruzade::kp_ref(e->keypoint);
  for (KeypointTableEntry* e = t->entries; e; e = e->next) ruzade::kp_unref(e->keypoint);
  pool_free_all(&t->entry_pool);
  t->entry_pool = pool;
  t->entries = head;
  t->removal_pending = 0;
  return true;
}

// Removal without a tree (its build failed): the entry list is then the whole truth, because a
// removal is pending only while the tree is current. The stale tree may hold the removed keys,
// so it is dropped until a build succeeds.
uint32_t purge(_VIZI_RuzadeKeypointTable* t, const Keypoint* kp, VIZI_RuzadeKeypointTableTest test, void* arg) {
  uint32_t removed = 0;
  for (KeypointTableEntry** link = &t->entries; *link;) {
    KeypointTableEntry* e = *link;
    if (e->keypoint == kp && test(e->datum, arg)) {
      *link = e->next;
      ruzade::kp_unref(e->keypoint);
      ++removed;
      --t->count;
    } else {
      link = &e->next;
    }
  }
  if (removed) t->root = nullptr;
  return removed;
}

// ---- best-bin-first queue ----

struct QueueSlot {
  const KeypointTableNode* node;
  uint32_t bound;
};

struct Queue {
  uint32_t count;
  uint32_t exponent;
  uint32_t counter;
  QueueSlot* slots;  // 2^e slots, used from 1

  void push(const KeypointTableNode* node, uint32_t bound) {
    const uint32_t capacity = (1u << exponent) - 1;
    uint32_t i;
    if (count < capacity) {
      i = ++count;
    } else {
      // A full queue overwrites entries of its last level in turn.
      i = count - (counter % (1u << (exponent - 1)));
      ++counter;
    }
    // Rising by moving parents down into the hole gives the same layout as swapping.
    while (i > 1 && slots[i / 2].bound > bound) {
      slots[i] = slots[i / 2];
      i /= 2;
    }
    slots[i] = {node, bound};
  }

  QueueSlot pop() {
    const QueueSlot top = slots[1];
    const QueueSlot moved = slots[count--];
    // The hole runs down the smaller children to the bottom, then the moved entry rises past
    // every entry not smaller than it: the layout of a plain sift-down, with fewer branches.
    uint32_t i = 1;
    for (uint32_t c = 2; c <= count; c = 2 * i) {
      c += (c + 1 <= count && slots[c + 1].bound < slots[c].bound) ? 1 : 0;
      slots[i] = slots[c];
      i = c;
    }
    while (i > 1 && slots[i / 2].bound >= moved.bound) {
      slots[i] = slots[i / 2];
      i /= 2;
    }
    slots[i] = moved;
    return top;
  }
};

struct Candidate {
  Keypoint* keypoint;
  void* datum;
  const uint32_t* magnitudes;
};

struct Search {
  const _VIZI_RuzadeKeypointTable* table;
  const uint8_t* query;
  uint32_t max_check;
  Candidate* candidates;
  uint32_t gathered;
  Queue queue;

  bool any_disabled;

  bool disabled(void* datum) const {
    return any_disabled && VIZI_ruzade_database_check_neighbor_disabled(table->owner, datum);
  }

  void descend(const KeypointTableNode* n, uint32_t bound) {
    while (!is_leaf(n)) {
      int diff = int(query[n->inner.feature]) - n->inner.value;
      if (diff > 0) {
        queue.push(n->inner.lesser, bound + uint32_t(diff * diff));
        n = n->inner.greater;
      } else {
        queue.push(n->inner.greater, bound + uint32_t((diff - 1) * (diff - 1)));
        n = n->inner.lesser;
      }
    }
    const uint32_t* mags = leaf_magnitudes(n);
    // The descriptors are scattered over memory; fetching them now overlaps with the search.
    __builtin_prefetch(n->leaf.keypoint->descriptor);
    if (!disabled(n->leaf.datum)) candidates[gathered++] = {n->leaf.keypoint, n->leaf.datum, mags};
    for (const KeypointTableBucket* b = n->leaf.bucket; b && gathered < max_check; b = b->next)
      if (!disabled(b->datum)) candidates[gathered++] = {b->keypoint, b->datum, mags};
  }
};

struct Scored {
  uint32_t distance;
  uint32_t index;
  bool operator<(const Scored& o) const {
    return distance != o.distance ? distance < o.distance : index < o.index;
  }
};

// Survivors kept before stages 2, 3 and 4 of the staged 128-byte distance.
void stage_keeps(uint32_t n, uint32_t keep[3]) {
  static const uint32_t rows[4][3] = {{65, 25, 10}, {65, 25, 10}, {85, 30, 15}, {95, 35, 15}};
  const uint32_t* r = rows[std::min<uint32_t>((n - 1) / 128, 3)];
  for (int i = 0; i < 3; ++i) keep[i] = r[i];
}

uint32_t score_candidates(const Search& s, uint32_t k, uint32_t length, Scored* scored,
                          const uint8_t** ptrs, uint32_t* out) {
  const uint32_t n = s.gathered;
  for (uint32_t i = 0; i < n; ++i) scored[i].index = i;
  uint32_t alive = n;
  bool staged = length == 128 && k <= 8 && n >= 1 && n <= 511;
  for (uint32_t i = 0; staged && i < n; ++i) staged = s.candidates[i].magnitudes != nullptr;
  if (staged) {
    uint32_t keep[3];
    stage_keeps(n, keep);
    for (uint32_t i = 0; i < n; ++i) scored[i].distance = 0;
    for (int stage = 0; stage < 4; ++stage) {
      if (stage > 0 && alive > keep[stage - 1]) {
        std::nth_element(scored, scored + keep[stage - 1], scored + alive);
        alive = keep[stage - 1];
      }
      uint32_t qmag = 0;
      const uint8_t* q = s.query + 32 * stage;
      for (int j = 0; j < 32; ++j) qmag += uint32_t(q[j]) * q[j];
      for (uint32_t i = 0; i < alive; ++i)
        ptrs[i] = ruzade::kp_descriptor(s.candidates[scored[i].index].keypoint) + 32 * stage;
      ruzade::dot_many(q, alive, ptrs, out, 32);
      for (uint32_t i = 0; i < alive; ++i)
        scored[i].distance += s.candidates[scored[i].index].magnitudes[stage] - 2u * out[i] + qmag;
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) ptrs[i] = ruzade::kp_descriptor(s.candidates[i].keypoint);
    ruzade::sqdist_many(s.query, n, ptrs, out, length);
    for (uint32_t i = 0; i < n; ++i) scored[i].distance = out[i];
  }
  const uint32_t take = std::min(k, alive);
  std::partial_sort(scored, scored + take, scored + alive);
  return take;
}

}  // namespace

extern "C" {

_VIZI_RuzadeKeypointTableOptions* VIZI_ruzade_keypoint_table_options_new(void) {
  auto* o = static_cast<_VIZI_RuzadeKeypointTableOptions*>(vizi_ruzade_malloc(sizeof(_VIZI_RuzadeKeypointTableOptions)));
  if (o) o->feature_vector_length = 128;
  return o;
}

_VIZI_RuzadeKeypointLookupOptions* VIZI_ruzade_keypoint_lookup_options_new(void) {
  auto* o = static_cast<_VIZI_RuzadeKeypointLookupOptions*>(vizi_ruzade_malloc(sizeof(_VIZI_RuzadeKeypointLookupOptions)));
  if (o) *o = ruzade::default_lookup_options();
  return o;
}

_VIZI_RuzadeKeypointTable* VIZI_ruzade_keypoint_table_new(const _VIZI_RuzadeKeypointTableOptions* options,
                                                          _VIZI_RuzadeDatabase* owner) {
  auto* t = static_cast<_VIZI_RuzadeKeypointTable*>(vizi_ruzade_calloc(1, sizeof(_VIZI_RuzadeKeypointTable)));
  if (!t) return nullptr;
  t->feature_vector_length = options ? options->feature_vector_length : 128;
  t->owner = owner;
  if (!pool_add_chunk(&t->entry_pool) || !pool_add_chunk(&t->node_pool)) {
    pool_free_all(&t->entry_pool);
    pool_free_all(&t->node_pool);
    vizi_ruzade_free(t);
    return nullptr;
  }
  ruzade::kernels_ready();
  return t;
}

void VIZI_ruzade_keypoint_table_destroy(_VIZI_RuzadeKeypointTable* t) {
  if (!t) return;
  // Removed keys stay in the entry list with their references until compaction, so dropping the
  // list's references releases exactly what the table holds.
  for (KeypointTableEntry* e = t->entries; e; e = e->next) ruzade::kp_unref(e->keypoint);
  pool_free_all(&t->entry_pool);
  pool_free_all(&t->node_pool);
  vizi_ruzade_free(t->magnitudes);
  vizi_ruzade_free(t);
}

int32_t VIZI_ruzade_keypoint_table_insert(_VIZI_RuzadeKeypointTable* t, _VIZI_RuzadeKeypoint* kp, void* datum) {
  return ruzade::keypoint_table_insert_checked(t, kp, datum) ? 1 : 0;
}

uint32_t VIZI_ruzade_keypoint_table_remove_pattern(_VIZI_RuzadeKeypointTable* t, _VIZI_RuzadeKeypoint* kp,
                                                   VIZI_RuzadeKeypointTableTest test, void* arg) {
  if (!t || !kp || !test) return 0;
  if (!ensure_built(t)) return purge(t, kp, test, arg);
  if (!t->root) return 0;
  const uint8_t* d = ruzade::kp_descriptor(kp);
  KeypointTableNode* parent = nullptr;
  KeypointTableNode* n = t->root;
  while (!is_leaf(n)) {
    parent = n;
    n = d[n->inner.feature] > n->inner.value ? n->inner.greater : n->inner.lesser;
  }
  uint32_t removed = 0;
  while (n->leaf.keypoint == kp && test(n->leaf.datum, arg)) {
    ++removed;
    --t->count;
    KeypointTableBucket* b = n->leaf.bucket;
    if (!b) {
      if (!parent) {
        t->root = nullptr;
      } else {
        KeypointTableNode* sibling = parent->inner.lesser == n ? parent->inner.greater : parent->inner.lesser;
        *parent = *sibling;
      }
      t->removal_pending = 1;
      return removed;
    }
    n->leaf.keypoint = b->keypoint;
    n->leaf.datum = b->datum;
    n->leaf.bucket = b->next;  // the record's memory goes with the node pool
  }
  for (KeypointTableBucket** link = &n->leaf.bucket; *link;) {
    KeypointTableBucket* b = *link;
    if (b->keypoint == kp && test(b->datum, arg)) {
      *link = b->next;
      ++removed;
      --t->count;
    } else {
      link = &b->next;
    }
  }
  if (removed) t->removal_pending = 1;
  return removed;
}

static int same_datum(void* datum, void* arg) { return datum == arg; }

uint32_t VIZI_ruzade_keypoint_table_remove(_VIZI_RuzadeKeypointTable* t, _VIZI_RuzadeKeypoint* kp, void* datum) {
  return VIZI_ruzade_keypoint_table_remove_pattern(t, kp, same_datum, datum);
}

uint32_t VIZI_ruzade_keypoint_table_lookup_exact(_VIZI_RuzadeKeypointTable* t, const _VIZI_RuzadeKeypoint* kp,
                                                 uint32_t max_results, _VIZI_RuzadeKeypointLookupResult* out) {
  if (!t || !kp || !ensure_built(t) || !t->root || !max_results) return 0;
  const uint8_t* d = ruzade::kp_descriptor(kp);
  const KeypointTableNode* n = t->root;
  while (!is_leaf(n)) n = d[n->inner.feature] > n->inner.value ? n->inner.greater : n->inner.lesser;
  uint32_t found = 0;
  if (n->leaf.keypoint == kp) out[found++] = {n->leaf.keypoint, 0, n->leaf.datum};
  for (const KeypointTableBucket* b = n->leaf.bucket; b && found < max_results; b = b->next)
    if (b->keypoint == kp) out[found++] = {b->keypoint, 0, b->datum};
  return found;
}

uint32_t VIZI_ruzade_keypoint_table_lookup(_VIZI_RuzadeKeypointTable* t, const _VIZI_RuzadeKeypoint* query, uint32_t k,
                                           _VIZI_RuzadeKeypointLookupResult* results,
                                           const _VIZI_RuzadeKeypointLookupOptions* options) {
  ruzade::LookupScratch scratch;
  return ruzade::keypoint_table_lookup_with(t, query, k, results, options, &scratch);
}

void VIZI_ruzade_keypoint_table_foreach(_VIZI_RuzadeKeypointTable* t, VIZI_RuzadeKeypointTableForeachFunc fn,
                                        void* arg) {
  if (!t || !fn || !compact(t)) return;
  for (KeypointTableEntry* e = t->entries; e; e = e->next) {
    void* replaced = fn(e->keypoint, e->datum, arg);
    if (replaced != e->datum) {
      e->datum = replaced;
      t->rebuild_needed = 1;
    }
  }
}

void* VIZI_ruzade_keypoint_table_maybe_refresh(_VIZI_RuzadeKeypointTable* t) {
  if (!t || !t->rebuild_needed) return nullptr;
  if (!build(t)) return nullptr;
  // An emptied table has no root but its rebuild succeeded all the same.
  return t->root ? static_cast<void*>(t->root) : static_cast<void*>(t);
}

uint32_t VIZI_ruzade_keypoint_table_count(const _VIZI_RuzadeKeypointTable* t) { return t ? t->count : 0; }

uint32_t VIZI_ruzade_keypoint_table_get_feature_vector_length(const _VIZI_RuzadeKeypointTable* t) {
  return t ? t->feature_vector_length : 0;
}

}  // extern "C"

namespace ruzade {

LookupScratch::~LookupScratch() { vizi_ruzade_free(memory); }

uint32_t keypoint_table_lookup_with(_VIZI_RuzadeKeypointTable* t, const _VIZI_RuzadeKeypoint* query, uint32_t k,
                                    _VIZI_RuzadeKeypointLookupResult* results,
                                    const _VIZI_RuzadeKeypointLookupOptions* options, LookupScratch* buffer) {
  if (!t || !query || !results || !k) return 0;
  const _VIZI_RuzadeKeypointLookupOptions opts = options ? *options : default_lookup_options();
  if (!ensure_built(t) && !t->root) return 0;
  if (!t->root || !opts.max_check) return 0;
  // No search can gather more keys than the table holds.
  const uint32_t room = std::min(opts.max_check, t->count);
  const uint32_t exponent = std::clamp<uint32_t>(opts.queue_exponent, 1, 24);
  const uint32_t length = t->feature_vector_length;

  const size_t bytes = room * (sizeof(Candidate) + sizeof(Scored) + sizeof(const uint8_t*) + sizeof(uint32_t)) +
                       (size_t(1) << exponent) * sizeof(QueueSlot);
  if (buffer->bytes < bytes) {
    void* grown = vizi_ruzade_realloc(buffer->memory, bytes);
    if (!grown) return 0;
    buffer->memory = grown;
    buffer->bytes = bytes;
  }
  auto* slots = static_cast<QueueSlot*>(buffer->memory);
  auto* candidates = reinterpret_cast<Candidate*>(slots + (size_t(1) << exponent));
  auto* scored = reinterpret_cast<Scored*>(candidates + room);
  auto* ptrs = reinterpret_cast<const uint8_t**>(scored + room);
  auto* out = reinterpret_cast<uint32_t*>(ptrs + room);

  Search s{t, kp_descriptor(query), room, candidates, 0, {0, exponent, 0, slots},
           t->owner && t->owner->num_disabled > 0};
  s.descend(t->root, 0);
  while (s.queue.count && s.gathered < room) {
    QueueSlot top = s.queue.pop();
    // The new head is likely the next node to visit: its load overlaps this descent.
    if (s.queue.count) __builtin_prefetch(slots[1].node);
    s.descend(top.node, top.bound);
  }
  if (!s.gathered) return 0;
  uint32_t take = score_candidates(s, k, length, scored, ptrs, out);
  for (uint32_t i = 0; i < take; ++i) {
    const Candidate& c = candidates[scored[i].index];
    results[i] = {c.keypoint, scored[i].distance, c.datum};
  }
  return take;
}

bool keypoint_table_insert_many(_VIZI_RuzadeKeypointTable* t, uint32_t n, Keypoint* const* kps,
                                 void* const* data) {
  if (!t) return false;
  if (!n) return true;
  if (!compact(t)) return false;
  // Room for all entries first, so that the insertion cannot stop half-way.
  constexpr uint32_t per_chunk = kChunkBytes / pooled_size<KeypointTableEntry>();
  const uint32_t fit_in_head = t->entry_pool.head ? t->entry_pool.head->remaining / pooled_size<KeypointTableEntry>() : 0;
  KeypointTablePool fresh{nullptr};
  for (uint32_t room = fit_in_head; room < n; room += per_chunk) {
    if (!pool_add_chunk(&fresh)) {
      pool_free_all(&fresh);
      return false;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!t->entry_pool.head || t->entry_pool.head->remaining < pooled_size<KeypointTableEntry>()) {
      KeypointTableChunk* c = fresh.head;
      fresh.head = c->next;
      c->next = t->entry_pool.head;
      t->entry_pool.head = c;
    }
    auto* e = pool_get<KeypointTableEntry>(&t->entry_pool);
    kp_ref(kps[i]);
    *e = {kps[i], data[i], t->entries, nullptr};
    t->entries = e;
  }
  pool_free_all(&fresh);
  t->count += n;
  t->rebuild_needed = 1;
  return true;
}

bool keypoint_table_insert_checked(_VIZI_RuzadeKeypointTable* t, _VIZI_RuzadeKeypoint* kp, void* datum) {
  if (!t || !kp) return false;
  // Removed keys still sit in the entry list; a later build would bring them back.
  if (!compact(t)) return false;
  auto* e = pool_get<KeypointTableEntry>(&t->entry_pool);
  if (!e) return false;
  kp_ref(kp);
  *e = {kp, datum, t->entries, nullptr};
  t->entries = e;
  ++t->count;
  t->rebuild_needed = 1;
  return true;
}

}  // namespace ruzade
