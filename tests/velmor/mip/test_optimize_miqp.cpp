// Quadratic and SOS models that once crashed or hung the solver: relaxations
// CLP's quadratic primal cannot finish or gets wrong, and SOS sets with
// members whose bounds exclude 0; each optimum is worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solve_test_util.hpp"

using namespace vlmtest;

namespace {

int set_bound(VLMmodel* m, const char* name, int col, double value) {
  return VLMsetdblattrlist(m, name, 1, &col, &value);
}

// Solves m, expecting an optimum of value `obj` at `x` (the first columns).
void expect_optimum(VLMmodel* m, double obj, std::initializer_list<double> x) {
  solve(m);
  ASSERT_EQ(int_attr(m, "Status"), VLM_STATUS_OPTIMAL);
  EXPECT_NEAR(dbl_attr(m, "ObjVal"), obj, 1e-6);
  expect_near_all(dbl_list(m, "X", static_cast<int>(x.size())), x, 1e-5);
}

ModelPtr model_from_lp(VLMenv* env, const std::string& name, const std::string& text) {
  const std::string path = temp_path(name + ".lp");
  write_text(path, text);
  ModelPtr m = read_model(env, path);
  std::remove(path.c_str());
  return m;
}

// Branching on x6 = 0.5 gives a child (x6 <= 0) that row r5 makes
// infeasible; its relaxation starts from the parent's point. The quadratic
// primal gave up on it, and the linear check that followed crashed in CLP.
// Optimum: b0 = 0, x6 = 1, the rest unconstrained: -15.87903226.
TEST(OptimizeMiqp, InfeasibleChildOfAnIndicatorModel) {
  EnvPtr env = make_env();
  ModelPtr m = model_from_lp(env.get(), "miqp_infeasible_child",
                             "Minimize\n"
                             " obj: - 2 x0 - 4 x2 + 1 x3 - 3 x5 + 0 x6 - 3 x7 + 2 b0 + 2 b1 + [ + 1 x0 ^ 2 + 1 x2 ^ 2"
                             " - 0.5 x2 * x5 + 2 x3 ^ 2 + 2 x5 ^ 2 + 1 x6 ^ 2 + 2 x7 ^ 2 ] / 2\n"
                             "Subject To\n"
                             " r5: + 2 x6 >= 1\n"
                             " g2: b0 = 1 -> + 3 x5 + 3 x6 <= 3\n"
                             "Bounds\n"
                             "Generals\n"
                             " x6\n"
                             "Binaries\n"
                             " b0\n"
                             "End\n");
  ASSERT_NE(m, nullptr);
  // x2, x5 solve x2 - x5/4 = 4, 2 x5 - x2/4 = 3.
  const double x5 = 4 / 1.9375, x2 = 4 + x5 / 4;
  expect_optimum(m.get(), -2 - 2.25 + 0.5 + 0.5 * (-4 * x2 - 3 * x5), {2, x2, 0, x5, 1, 1.5, 0, 0});
}

// Each S1 set holds x1, whose bounds exclude 0, so x4 (and x2, x3) are 0;
// x0 = 0 would need x4 >= 1: x0 = 1 and x1 = -2 (the bound nearest the
// unconstrained minimiser 2/3). The search crashed, or ran for ever, here.
// Optimum 4 + 1/2 + 2 + 3/4 * 4 + 1 = 10.5.
TEST(OptimizeMiqp, SosSetsAndIndicators) {
  EnvPtr env = make_env();
  ModelPtr m = model_from_lp(env.get(), "miqp_sos_indicators",
                             "Minimize\n"
                             " obj: + 4 x0 - 1 x1 - 3 x2 + 0 x3 - 4 x4 + [ + 1 x0 ^ 2 + 1.5 x1 ^ 2 + 0.5 x2 ^ 2"
                             " + 1.5 x3 ^ 2 + 0.5 x4 ^ 2 ] / 2 + 1\n"
                             "Subject To\n"
                             " R0: - 1 x1 <= 4\n"
                             " G0: x0 = 1 -> + 1 x4 >= 0\n"
                             " G1: x0 = 0 -> - 2 x4 <= -2\n"
                             "Bounds\n"
                             " -inf <= x1 <= -2\n"
                             " -3 <= x2 <= +inf\n"
                             " -2 <= x4 <= 2\n"
                             "Binaries\n"
                             " x0\n"
                             "SOS\n"
                             " s0: S1:: x1:3 x4:8\n"
                             " s1: S1:: x1:5 x4:6 x3:7 x2:9\n"
                             "End\n");
  ASSERT_NE(m, nullptr);
  expect_optimum(m.get(), 10.5, {1, -2, 0, 0, 0});
}

// SOS sets whose members' bounds decide them; CBC stopped the process on
// them. In weight order the S2 set reads x1, x3, x0, x2 with x1, x0, x2
// fixed away from 0: no two neighbours hold them, infeasible. With x2 free
// to be 0 instead, x1 and x0 must be neighbours, which they are not either;
// with x0 free too, x1 leaves x3 as the one other member that may be
// non-zero. Each on positive members (linear: CBC) and on their mirror
// image (our own search), with a linear and a quadratic objective.
TEST(OptimizeMiqp, SosMembersBoundedAwayFromZero) {
  for (const double sign : {1.0, -1.0})
    for (const bool quadratic : {false, true}) {
      SCOPED_TRACE(std::string(sign > 0 ? "positive" : "negative") + (quadratic ? ", quadratic" : ", linear"));
      EnvPtr env = make_env();
      ModelPtr m = make_model(env.get());
      auto var = [&](double lo, double hi, double obj, char type) {
        return sign > 0 ? add_var(m.get(), lo, hi, obj, type) : add_var(m.get(), -hi, -lo, -obj, type);
      };
      auto bounds = [&](int col, double lo, double hi) {
        ASSERT_EQ(set_bound(m.get(), "LB", col, sign > 0 ? lo : -hi), VLM_OKAY);
        ASSERT_EQ(set_bound(m.get(), "UB", col, sign > 0 ? hi : -lo), VLM_OKAY);
      };
      const int x0 = var(2, 2, 4, VLM_INTEGER);
      const int x1 = var(2, 2, -4, VLM_CONTINUOUS);
      const int x2 = var(3, 3, -4, VLM_INTEGER);
      const int x3 = var(0, 4, -1, VLM_CONTINUOUS);
      if (quadratic) add_quad(m.get(), {x3}, {x3}, {1.0});
      add_sos(m.get(), 2, {x1, x3, x0, x2}, {3, 4, 6, 8});
      solve(m.get());
      EXPECT_EQ(int_attr(m.get(), "Status"), VLM_STATUS_INFEASIBLE);

      bounds(x2, 0, 3);
      solve(m.get());
      EXPECT_EQ(int_attr(m.get(), "Status"), VLM_STATUS_INFEASIBLE);

      bounds(x0, 0, 3);
      // x1 = 2 (cost -8); x3 in [0, 4] minimises -x3 (+ x3^2 when quadratic).
      const double best = quadratic ? 0.5 : 4.0;
      expect_optimum(m.get(), -8 - best + (quadratic ? best * best : 0.0), {0, sign * 2, 0, sign * best});
    }
}

// A member the rows keep away from 0: x1 = -2/3 leaves x0 = 0 in both S1
// sets, which the second row (x0 >= 1.5) refuses; CBC's search raised x0's
// lower bound and stopped the process there. Without that row the
// optimum is x0 = 0, x1 = -2/3.
TEST(OptimizeMiqp, SosMemberKeptFromZeroByTheRows) {
  for (const bool quadratic : {false, true}) {
    SCOPED_TRACE(quadratic ? "quadratic" : "linear");
    EnvPtr env = make_env();
    ModelPtr m = make_model(env.get());
    const int x0 = add_var(m.get(), -2, 2, -2, VLM_INTEGER);
    const int x1 = add_var(m.get(), -1, 0, -2);
    if (quadratic) add_quad(m.get(), {x1}, {x1}, {1.0});
    add_row(m.get(), {x1}, {3}, -2, -2);
    const int cut = add_row(m.get(), {x0, x1}, {-2, -3}, -kInf, -1);
    add_sos(m.get(), 1, {x0, x1}, {1, 5});
    add_sos(m.get(), 1, {x1, x0}, {2, 5});
    solve(m.get());
    EXPECT_EQ(int_attr(m.get(), "Status"), VLM_STATUS_INFEASIBLE);

    const double three = 3;
    ASSERT_EQ(VLMsetdblattrlist(m.get(), "RHS", 1, &cut, &three), VLM_OKAY);
    expect_optimum(m.get(), 4.0 / 3 + (quadratic ? 4.0 / 9 : 0.0), {0, -2.0 / 3});
  }
}

// CLP's quadratic primal stops on this QP at 17.3125 and calls it optimal;
// its multipliers do not confirm it, and the interior point method finds
// the optimum. With x0 = -2, x2 = 4 + x1 - 2 x3 from R0, and the gradient
// of the rest zero: 4 - 1.5 x1 + x3 = 0, x1 - 2.5 x3 = 2, so x3 = 4/11,
// x1 = 32/11, x2 = 68/11, objective 115/11.
TEST(OptimizeMiqp, QpOptimumCheckedByItsMultipliers) {
  EnvPtr env = make_env();
  ModelPtr m = model_from_lp(env.get(), "qp_checked",
                             "Maximize\n"
                             " obj: - 3 x0 + 5 x1 + 1 x2 - 4 x3 + [ - 0.5 x0 ^ 2 - 1 x1 ^ 2 - 0.5 x2 ^ 2 - 0.5 x3 ^ 2 ] / 2\n"
                             "Subject To\n"
                             " R0: - 2 x0 - 1 x1 + 1 x2 + 2 x3 = 8\n"
                             " R1: + 3 x0 + 2 x1 >= -6\n"
                             "Bounds\n"
                             " x0 = -2\n"
                             " 0 <= x1 <= 5\n"
                             " -3 <= x2 <= +inf\n"
                             " x3 free\n"
                             "End\n");
  ASSERT_NE(m, nullptr);
  expect_optimum(m.get(), 115.0 / 11, {-2, 32.0 / 11, 68.0 / 11, 4.0 / 11});
  // The duals the interior point method reports: R0's multiplier prices x2.
  const std::vector<double> pi = dbl_list(m.get(), "DualSoln", 2);
  EXPECT_NEAR(pi[0], 1 - 0.5 * 68.0 / 11, 1e-5);
  EXPECT_NEAR(pi[1], 0.0, 1e-6);
}

// The search takes x3 off (its switch within the integrality tolerance of
// 0) at 1.2e-6, where 3 x0 + 2 x3 = 12 misses by 2.4e-6: the point is
// settled at x3 = 0 (nearer 0 than its range [3, 4]) and solved again, and
// being as good as the search's, stays optimal (it was UNKNOWN, no point).
// Optimum: x0 = 4, x1 = 10/3, x2 = -1, x3 = 0, objective 71/6.
TEST(OptimizeMiqp, SemicontinuousOffWithinItsSwitchTolerance) {
  EnvPtr env = make_env();
  ModelPtr m = model_from_lp(env.get(), "miqp_semicont_off",
                             "Maximize\n"
                             " obj: + 2 x0 + 5 x1 - 1 x2 + 2 x3 + 3 ObjConst + [ - 1 x0 ^ 2 - 2 x0 * x3 - 1.5 x1 ^ 2"
                             " - 1 x2 ^ 2 - 2.5 x3 ^ 2 ] / 2\n"
                             "Subject To\n"
                             " R0: + 3 x0 + 2 x3 = 12\n"
                             " R1: + 2 x0 + 2 x1 >= 8\n"
                             "Bounds\n"
                             " 2 <= x0 <= 4\n"
                             " -3 <= x2 <= 0\n"
                             " 3 <= x3 <= 4\n"
                             " ObjConst = 1\n"
                             "Generals\n"
                             " x0\n"
                             " x2\n"
                             "Semi-continuous\n"
                             " x0\n"
                             " x3\n"
                             "End\n");
  ASSERT_NE(m, nullptr);
  expect_optimum(m.get(), 71.0 / 6, {4, 10.0 / 3, -1, 0});
}

// Integer boxes placed 1e6 to 1e7 from the origin, optima enumerated
// exactly: the search's relaxations at those values took points a relative
// 1e-6 off an integer row (7 steps of 3x1 - x3 + 2x4 + 3x5 <= 34843461,
// reported OPTIMAL 540.5), and one with a free continuous column the
// objective ties to the integers ended the process in CLP's nonlinear cost
// (Method 2) before the search was translated.
void add_objective(VLMmodel* m, const std::vector<std::vector<double>>& q, const std::vector<double>& c,
                   double constant) {
  const int n = static_cast<int>(c.size());
  std::vector<int> rows, cols;
  std::vector<double> vals;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      if (q[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0) {
        rows.push_back(i);
        cols.push_back(j);
        vals.push_back((i == j ? 0.5 : 1.0) * q[static_cast<size_t>(i)][static_cast<size_t>(j)]);
      }
  ASSERT_EQ(VLMaddqpterms(m, static_cast<int>(vals.size()), rows.data(), cols.data(), vals.data()), VLM_OKAY);
  std::vector<int> idx(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) idx[static_cast<size_t>(j)] = j;
  ASSERT_EQ(VLMsetdblattrlist(m, "Obj", n, idx.data(), c.data()), VLM_OKAY);
  ASSERT_EQ(VLMsetdblattr(m, "ObjCon", constant), VLM_OKAY);
}

TEST(OptimizeMiqp, IntegerBoxesFarFromTheOrigin) {
  EnvPtr env = make_env();
  {
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    const double lo[] = {7602449, 1491393, -9096540, 9175240, -5136974}, hi[] = {7602451, 1491394, -9096536, 9175243,
                                                                               -5136965};
    for (int j = 0; j < 5; ++j) add_var(p, lo[j], hi[j], 0, VLM_INTEGER);
    add_row(p, {0, 2, 3, 4}, {3, -1, 2, 3}, -kInf, 34843461);
    add_objective(p,
                  {{16, 0, -2, 4, -6}, {0, 12, 2, -2, -1}, {-2, 2, 9, -7, 2}, {4, -2, -7, 11, 0}, {-6, -1, 2, 0, 13}},
                  {-207355091, 13509870, 168591608, -192030459, 132079811}, 2765137404708709.0);
    set_int(p, "Method", 1);
    set_dbl(p, "MIP/GapRel", 1e-9);
    solve(p);
    ASSERT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL);
    EXPECT_NEAR(dbl_attr(p, "ObjVal"), -69.5, 1e-6);
    const std::vector<double> x = dbl_list(p, "X", 5);
    EXPECT_LE(3 * x[0] - x[2] + 2 * x[3] + 3 * x[4], 34843461.0);  // exact: integers below 2^53
  }
  {
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    const double lo[] = {-178171, -9354054, -4418315, -2050657}, hi[] = {-178162, -9354045, -4418313, -2050649};
    for (int j = 0; j < 4; ++j) add_var(p, lo[j], hi[j], 0, VLM_INTEGER);
    add_var(p, -kInf, kInf, 0);
    add_row(p, {1, 2, 3}, {5.7220458984375e-06, 1.9073486328125e-06, 1.9073486328125e-06}, -kInf,
            -65.86287307739258);
    add_row(p, {0, 1, 2, 3}, {-192, 192, 64, -64}, -kInf, -1913299584.0);
    add_objective(p,
                  {{172032, -32768, -49152, 16384, 32},
                   {-32768, 90112, 32768, -90112, 0},
                   {-49152, 32768, 106496, -73728, 32},
                   {16384, -90112, -73728, 139264, -32},
                   {32, 0, 32, -32, 0.03125}},
                  {-542856192000.0, 797065461760.0, 533677105152.0, -796743401472.0, 32.0}, 4.0415927036965806e+18);
    set_int(p, "Method", 2);
    set_dbl(p, "MIP/GapRel", 1e-9);
    solve(p);
    ASSERT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL);
    EXPECT_NEAR(dbl_attr(p, "ObjVal"), -4923392.0, 1e-6);
  }
  {
    // Free integers, the optimum far out: (x - a)^2 + (y - b)^2 with
    // 3x + 2y <= 19999999, a = 1e7 + 0.25, b = -5e6 - 0.375: (1e7, -5e6 - 1),
    // 0.453125 (OPTIMAL 1.703125 at (1e7 - 1, -5e6) before the root's point
    // translated the search).
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    const double a = 10000000.25, b = -5000000.375;
    add_var(p, -kInf, kInf, -2 * a, VLM_INTEGER);
    add_var(p, -kInf, kInf, -2 * b, VLM_INTEGER);
    add_row(p, {0, 1}, {3, 2}, -kInf, 19999999);
    add_quad(p, {0, 1}, {0, 1}, {1, 1});
    ASSERT_EQ(VLMsetdblattr(p, "ObjCon", a * a + b * b), VLM_OKAY);
    set_dbl(p, "MIP/GapRel", 1e-9);
    expect_optimum(p, 0.453125, {10000000, -5000001});
  }
}

// Relaxations solved to loose tolerances: a node's value lies above its
// optimum, and the search pruned on it. Two models whose optima are known
// exactly. Seven boxed integers and two free continuous columns, every
// number dyadic, MIP/GapRel 1e-9: OPTIMAL -0.03554 at x2 = 11 where x2 = 10
// gives -0.0355682373046875 (enumerated in rationals), a continuous
// column's Hessian entry 2.9e-11 against a dual residual of 1e-6. And one
// integer column (x8, a diagonal objective c'x + sum q_j x_j^2, seven rows):
// OPTIMAL 0.4930657, its continuous values about 1e-6 off, where the point
// (9/8, 2, 0, 0, 5, 2, 2, 5/3, -5, 5/6, 8/3) meets every row at 71/144.
// And a node's integral point is its optimum only as its bound shows.
TEST(OptimizeMiqp, OptimaMeetTheGapAskedFor) {
  EnvPtr env = make_env();
  {
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    const double lo[] = {3, 5, 7, -2, 3, -5, -4}, hi[] = {9, 12, 11, 6, 6, 1, -3};
    for (int j = 0; j < 7; ++j) add_var(p, lo[j], hi[j], 0, VLM_INTEGER);
    for (int j = 0; j < 2; ++j) add_var(p, -kInf, kInf, 0);
    add_objective(p,
                  {{0.000762939453125, -0.00030517578125, 0.000152587890625, 6.103515625e-05, -0.000152587890625, -0.0001220703125, 3.0517578125e-05, 5.960464477539063e-08, -3.814697265625e-06},
                   {-0.00030517578125, 0.000457763671875, 6.103515625e-05, -6.103515625e-05, 0.0001220703125, -3.0517578125e-05, -0.0001220703125, -5.960464477539063e-08, 0},
                   {0.000152587890625, 6.103515625e-05, 0.000518798828125, -0.000335693359375, -0.000152587890625, -0.000335693359375, -0.000244140625, 0, -7.62939453125e-06},
                   {6.103515625e-05, -6.103515625e-05, -0.000335693359375, 0.000579833984375, 3.0517578125e-05, 6.103515625e-05, 6.103515625e-05, 0, 0},
                   {-0.000152587890625, 0.0001220703125, -0.000152587890625, 3.0517578125e-05, 0.000335693359375, 0.00018310546875, -6.103515625e-05, -2.9802322387695312e-08, 3.814697265625e-06},
                   {-0.0001220703125, -3.0517578125e-05, -0.000335693359375, 6.103515625e-05, 0.00018310546875, 0.000457763671875, 0.000274658203125, 0, 7.62939453125e-06},
                   {3.0517578125e-05, -0.0001220703125, -0.000244140625, 6.103515625e-05, -6.103515625e-05, 0.000274658203125, 0.000518798828125, 5.960464477539063e-08, 7.62939453125e-06},
                   {5.960464477539063e-08, -5.960464477539063e-08, 0, 0, -2.9802322387695312e-08, 0, 5.960464477539063e-08, 2.9103830456733704e-11, 0},
                   {-3.814697265625e-06, 0, -7.62939453125e-06, 0, 3.814697265625e-06, 7.62939453125e-06, 7.62939453125e-06, 0, 4.76837158203125e-07}},
                  {-0.00543212890625, -0.00140380859375, -0.00286865234375, -0.00048828125, -0.001251220703125, 0.00189208984375, 0.001861572265625, -5.960464477539063e-08, -1.1444091796875e-05},
                  0.020965576171875);
    set_int(p, "Method", 2);
    set_dbl(p, "MIP/GapRel", 1e-9);
    solve(p);
    ASSERT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL);
    EXPECT_NEAR(dbl_attr(p, "ObjVal"), -0.0355682373046875, 1e-9);
    expect_near_all(dbl_list(p, "X", 7), {9, 8, 10, 6, 6, 1, -3}, 1e-6);
  }
  {
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    const double lb[] = {0, 0, 0, 0, -2, 0, 2, 1, -5, 0, -5}, ub[] = {6, 2, 9, 9, 5, 5, 11, 9, 9, 5, 11};
    const double c[] = {-9, -1, -1, 9, -5, 7, 8, -1, 6, -4, 4};
    for (int j = 0; j < 11; ++j) add_var(p, lb[j], ub[j], c[j], j == 8 ? VLM_INTEGER : VLM_CONTINUOUS);
    add_quad(p, {0, 2, 3, 7, 10}, {0, 2, 3, 7, 10}, {4, 1, 4, 2, 3});
    add_row(p, {7, 4, 1}, {1, 1, 1}, -kInf, 9);
    add_row(p, {9, 6}, {-2, 3}, -kInf, 10);
    add_row(p, {3, 4, 2, 7, 10}, {3, 1, 2, 1, -4}, -4, -4);
    add_row(p, {3, 5, 4, 10, 7}, {-1, 3, 3, -4, -2}, 7, 30);
    add_row(p, {4, 9, 7}, {1, -4, -4}, -kInf, -5);
    add_row(p, {4, 3, 1, 9, 5}, {5, -1, 1, -4, -4}, -5, kInf);
    add_row(p, {7, 3, 5, 9, 10}, {-2, 1, 3, 2, 1}, -kInf, 7);
    set_dbl(p, "MIP/GapRel", 1e-7);
    expect_optimum(p, 71.0 / 144, {9.0 / 8, 2, 0, 0, 5, 2, 2, 5.0 / 3, -5, 5.0 / 6, 8.0 / 3});
  }
  {
    // -2 x0 + 3 x1 + 3 x2 + x3 / 16 = 14 puts x3 at 432: a point that broke
    // the row by 3e-8 of its terms was valued 24087.4992.
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    add_var(p, 2, 2, 0, VLM_INTEGER);
    add_var(p, -6, -6, 0, VLM_INTEGER);
    add_var(p, -1, 3, 0, VLM_INTEGER);
    for (int j = 0; j < 2; ++j) add_var(p, -kInf, kInf, 0);
    add_objective(p,
                  {{22.5, 9, 4, 0, 0}, {9, 10, 1, 0, 2}, {4, 1, 9, 0, 2}, {0, 0, 0, 0.25, 0}, {0, 2, 2, 0, 5}},
                  {1.5, 4.25, 3.25, 1.4375, 1}, -9.75);
    add_row(p, {0, 1, 2, 3}, {-2, 3, 3, 0.0625}, 14, 14);
    set_dbl(p, "MIP/GapRel", 1e-9);
    expect_optimum(p, 24087.5, {2, -6, 3, 432, 1});
  }
  {
    // A constant cancels the objective's terms of 3.1e7: an integral point
    // of a node 16 above the node's bound was taken as its optimum (OPTIMAL
    // -5455.5 at x6 = -527), where x6 = -528 gives -5460.
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    const double lo[] = {-690, -690, 629, 763, 604, 691, -528}, hi[] = {-688, -683, 630, 766, 606, 694, -527};
    const double c[] = {4063, 11302, -19717, -17408, -21529, -15869, 3245, -5, -5};
    for (int j = 0; j < 9; ++j) add_var(p, j < 7 ? lo[j] : -kInf, j < 7 ? hi[j] : kInf, c[j], j < 7 ? VLM_INTEGER : VLM_CONTINUOUS);
    add_quad(p, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 8},
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 8, 2, 3, 4, 6, 7, 8, 3, 5, 6, 7, 8, 4, 5, 6, 7, 8, 5, 6, 7, 8, 6, 7, 8, 7, 8},
             {9.5, -8, 10, 4, 5, -4, 11, 1, -1, 9.5, -8, -4, -7, 4, -9, 1, 10, 8, 10, 6, 2, -2, 8.5, 6, 4, -1, -2, 9.5,
              3, 4, 2, 1, 5.5, -3, -1, 1, 9, 2, -1, 0.5, 0.5});
    ASSERT_EQ(VLMsetdblattr(p, "ObjCon", 30997324.0), VLM_OKAY);
    add_row(p, {0, 1, 2, 3, 4, 5}, {2, 1, 2, 2, 2, 1}, -kInf, 2624);
    add_row(p, {0, 1, 2, 5}, {3, 1, -2, 1}, -kInf, -3317);
    set_dbl(p, "MIP/GapRel", 1e-9);
    expect_optimum(p, -5460, {-690, -684, 629, 764, 604, 694, -528});
  }
}

}  // namespace
