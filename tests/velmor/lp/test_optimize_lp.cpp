// Linear models solved through VLMoptimize: values, duals, reduced costs,
// bases, statuses, rays and statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "solve_test_util.hpp"

using namespace vlmtest;

namespace {

// min x + 2y  s.t.  r0: x + y >= 3,  0 <= x <= 2,  y >= 0
// optimum x = 2, y = 1, objective 4; the row prices at 2, x's bound at -1.
ModelPtr priced_lp(VLMenv* env) {
  ModelPtr m = make_model(env);
  add_var(m.get(), 0, 2, 1);
  add_var(m.get(), 0, kInf, 2);
  add_row(m.get(), {0, 1}, {1, 1}, 3, kInf);
  return m;
}

TEST(OptimizeLp, ValuesDualsReducedCostsAndBasis) {
  EnvPtr env = make_env();
  ModelPtr m = priced_lp(env.get());
  VLMmodel* p = m.get();
  solve(p);
  EXPECT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL);
  EXPECT_EQ(int_attr(p, "HasSolution"), 1);
  EXPECT_EQ(int_attr(p, "SolCount"), 1);
  EXPECT_NEAR(dbl_attr(p, "ObjVal"), 4, 1e-9);
  EXPECT_NEAR(dbl_attr(p, "PrimalObjVal"), 4, 1e-9);
  EXPECT_NEAR(dbl_attr(p, "DualObjVal"), 4, 1e-9);
  expect_near_all(dbl_list(p, "X", 2), {2, 1});
  expect_near_all(dbl_list(p, "PrimalSoln", 2), {2, 1});
  expect_near_all(dbl_list(p, "Activity", 1), {3});
  expect_near_all(dbl_list(p, "DualSoln", 1), {2});
  expect_near_all(dbl_list(p, "RC", 2), {-1, 0});
  expect_near_all(dbl_list(p, "ReducedCost", 2), {-1, 0});
  EXPECT_EQ(int_list(p, "ColBasis", 2), (std::vector<int>{VLM_BASIS_UPPER, VLM_BASIS_BASIC}));
  EXPECT_EQ(int_list(p, "RowBasis", 1), (std::vector<int>{VLM_BASIS_LOWER}));
  EXPECT_EQ(int_attr(p, "HasPrimalRay"), 0);
  EXPECT_EQ(int_attr(p, "HasDualRay"), 0);
  EXPECT_GE(int_attr(p, "SPX/NumIters"), 0);
  EXPECT_EQ(int_attr(p, "IPM/NumIters"), 0);
  EXPECT_GE(dbl_attr(p, "SolutionTime"), dbl_attr(p, "SolverTime"));
  EXPECT_GE(dbl_attr(p, "SolverTime"), 0);
  EXPECT_GE(dbl_attr(p, "PresolverTime"), 0);
  // An LP has no MIP gap; Xn 0 is X.
  double gap;
  EXPECT_EQ(VLMgetdblattr(p, "MIP/GapRel", &gap), VLM_ERROR_DATA_NOT_AVAILABLE);
  expect_near_all(dbl_list(p, "Xn", 2), {2, 1});
}

TEST(OptimizeLp, EveryMethodAgrees) {
  EnvPtr env = make_env();
  for (int method : {-1, 0, 1, 2}) {
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE("Method " + std::to_string(method) + " Presolve " + std::to_string(presolve));
      ModelPtr m = priced_lp(env.get());
      set_int(m.get(), "Method", method);
      set_int(m.get(), "Presolve", presolve);
      solve(m.get());
      EXPECT_EQ(int_attr(m.get(), "Status"), VLM_STATUS_OPTIMAL);
      EXPECT_NEAR(dbl_attr(m.get(), "ObjVal"), 4, 1e-6);
      expect_near_all(dbl_list(m.get(), "DualSoln", 1), {2}, 1e-6);
      if (method == 2) {
        EXPECT_GT(int_attr(m.get(), "IPM/NumIters"), 0);
      }
    }
  }
}

TEST(OptimizeLp, BarrierWithoutCrossoverHasNoBasis) {
  EnvPtr env = make_env();
  ModelPtr m = priced_lp(env.get());
  set_int(m.get(), "Method", 2);
  set_int(m.get(), "SolutionTarget", 1);
  solve(m.get());
  EXPECT_NEAR(dbl_attr(m.get(), "ObjVal"), 4, 1e-6);
  EXPECT_EQ(int_attr(m.get(), "SPX/NumIters"), 0);
  int basis;
  const int i0 = 0;
  EXPECT_EQ(VLMgetintattrlist(m.get(), "ColBasis", 1, &i0, &basis), VLM_ERROR_DATA_NOT_AVAILABLE);
}

// 1 <= x + 2y <= 4, x <= 2: both sides of the range bind in turn.
TEST(OptimizeLp, RangedRowBindsAtEitherSide) {
  EnvPtr env = make_env();
  for (int side : {+1, -1}) {
    ModelPtr m = make_model(env.get());
    add_var(m.get(), 0, 2, -side);
    add_var(m.get(), 0, kInf, -side);
    add_row(m.get(), {0, 1}, {1, 2}, 1, 4);
    solve(m.get());
    ASSERT_EQ(int_attr(m.get(), "Status"), VLM_STATUS_OPTIMAL);
    if (side > 0) {  // min -x - y: x = 2, y = 1 at the upper side
      EXPECT_NEAR(dbl_attr(m.get(), "ObjVal"), -3, 1e-9);
      expect_near_all(dbl_list(m.get(), "X", 2), {2, 1});
      expect_near_all(dbl_list(m.get(), "DualSoln", 1), {-0.5});
      EXPECT_EQ(int_list(m.get(), "RowBasis", 1), (std::vector<int>{VLM_BASIS_UPPER}));
    } else {  // min x + y: y = 0.5 at the lower side
      EXPECT_NEAR(dbl_attr(m.get(), "ObjVal"), 0.5, 1e-9);
      expect_near_all(dbl_list(m.get(), "X", 2), {0, 0.5});
      expect_near_all(dbl_list(m.get(), "DualSoln", 1), {0.5});
      EXPECT_EQ(int_list(m.get(), "RowBasis", 1), (std::vector<int>{VLM_BASIS_LOWER}));
    }
  }
}

// max 3x + 2y + 5  s.t.  x + y <= 4,  x + 3y <= 7,  0 <= x <= 3,  y >= 0
TEST(OptimizeLp, MaximisationWithConstant) {
  EnvPtr env = make_env();
  ModelPtr m = make_model(env.get());
  VLMmodel* p = m.get();
  add_var(p, 0, 3, 3);
  add_var(p, 0, kInf, 2);
  add_row(p, {0, 1}, {1, 1}, -kInf, 4);
  add_row(p, {0, 1}, {1, 3}, -kInf, 7);
  maximise(p);
  ASSERT_EQ(VLMsetdblattr(p, "ObjConst", 5), VLM_OKAY);
  testing::internal::CaptureStdout();
  solve(p);
  const std::string log = testing::internal::GetCapturedStdout();
  // CLP minimises -3x - 2y; its lines show the objective as stated, with
  // its sign and its constant.
  EXPECT_NE(log.find("Optimal - objective value 16\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Optimal objective 16 - "), std::string::npos) << log;
  EXPECT_EQ(log.find("objective value -11"), std::string::npos) << log;
  ASSERT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL);
  EXPECT_NEAR(dbl_attr(p, "ObjVal"), 16, 1e-9);
  EXPECT_NEAR(dbl_attr(p, "DualObjVal"), 16, 1e-9);
  expect_near_all(dbl_list(p, "X", 2), {3, 1});
  // Duals price the objective as stated: c = A'y + rc.
  expect_near_all(dbl_list(p, "DualSoln", 2), {2, 0});
  expect_near_all(dbl_list(p, "RC", 2), {1, 0});
  EXPECT_EQ(int_list(p, "RowBasis", 2), (std::vector<int>{VLM_BASIS_UPPER, VLM_BASIS_BASIC}));
}

TEST(OptimizeLp, InfeasibleWithAndWithoutPresolve) {
  EnvPtr env = make_env();
  for (int presolve : {-1, 0}) {
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    add_var(p, 0, kInf, 1);
    add_var(p, 0, kInf, 1);
    add_row(p, {0, 1}, {1, 1}, 5, kInf);
    add_row(p, {0, 1}, {1, 1}, -kInf, 3);
    set_int(p, "Presolve", presolve);
    solve(p);
    EXPECT_EQ(int_attr(p, "Status"), VLM_STATUS_INFEASIBLE);
    EXPECT_EQ(int_attr(p, "HasSolution"), 0);
    EXPECT_EQ(int_attr(p, "SolCount"), 0);
    EXPECT_EQ(int_attr(p, "HasPrimalRay"), 0);
    if (presolve == 0) {
      EXPECT_EQ(int_attr(p, "HasDualRay"), 1);
    }
    double v;
    EXPECT_EQ(VLMgetdblattr(p, "ObjVal", &v), VLM_ERROR_NO_SOLN);
  }
}

TEST(OptimizeLp, UnboundedWithRay) {
  EnvPtr env = make_env();
  for (int presolve : {-1, 0}) {
   for (int method : {-1, 0, 2}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    add_var(p, 0, kInf, -1);
    add_var(p, 0, kInf, 0);
    add_row(p, {0, 1}, {1, -1}, -kInf, 1);
    set_int(p, "Presolve", presolve);
    set_int(p, "Method", method);
    solve(p);
    EXPECT_EQ(int_attr(p, "Status"), VLM_STATUS_UNBOUNDED);
    EXPECT_EQ(int_attr(p, "HasSolution"), 0);
    if (presolve == 0 && method != 2) {
      EXPECT_EQ(int_attr(p, "HasPrimalRay"), 1);
    }
    EXPECT_EQ(int_attr(p, "HasDualRay"), 0);
   }
  }
}

// An unbounded direction in an infeasible model: the model is infeasible,
// whichever the simplex noticed first.
TEST(OptimizeLp, InfeasibleModelWithUnboundedDirection) {
  EnvPtr env = make_env();
  for (int method : {0, 1}) {
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    add_var(p, -kInf, kInf, -1);
    add_var(p, 0, kInf, 0);
    add_row(p, {1}, {1}, 1, kInf);
    add_row(p, {1}, {1}, -kInf, 0);
    set_int(p, "Method", method);
    set_int(p, "Presolve", 0);
    solve(p);
    EXPECT_EQ(int_attr(p, "Status"), VLM_STATUS_INFEASIBLE) << "method " << method;
  }
}

// Two sources (supply 3 and 4) and three sinks (demand 3, 3 and 2): more
// demand than supply. `form` writes the demand rows as >= rows (0), as
// ranged rows (1) or negated as <= rows (2).
ModelPtr short_transportation(VLMenv* env, int form) {
  ModelPtr m = make_model(env);
  VLMmodel* p = m.get();
  for (int k = 0; k < 6; ++k) add_var(p, 0, kInf, 1 + k % 4);
  add_row(p, {0, 1, 2}, {1, 1, 1}, -kInf, 3);
  add_row(p, {3, 4, 5}, {1, 1, 1}, -kInf, 4);
  const double demand[] = {3, 3, 2};
  for (int j = 0; j < 3; ++j) {
    const double d = demand[j];
    if (form == 2)
      add_row(p, {j, 3 + j}, {-1, -1}, -kInf, -d);
    else
      add_row(p, {j, 3 + j}, {1, 1}, d, form == 1 ? d + 5 : kInf);
  }
  return m;
}

// The log of one VLMoptimize.
std::string solve_logged(VLMmodel* p) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(VLMoptimize(p), VLM_OKAY);
  return testing::internal::GetCapturedStdout();
}

// CLP's dual simplex hands back a ray that proves the infeasibility as it
// stands (whatever the row forms and the sense): no feasibility run is
// needed. Without a ray (the primal simplex) the elastic problem decides.
TEST(OptimizeLp, InfeasibilityProvedByRayOrElasticProblem) {
  EnvPtr env = make_env();
  for (int form : {0, 1, 2}) {
    for (int method : {1, 0}) {
      for (int presolve : {-1, 0}) {
        for (bool max : {false, true}) {
          SCOPED_TRACE("form " + std::to_string(form) + " method " + std::to_string(method) + " presolve " +
                       std::to_string(presolve) + (max ? " max" : " min"));
          ModelPtr m = short_transportation(env.get(), form);
          set_int(m.get(), "Method", method);
          set_int(m.get(), "Presolve", presolve);
          if (max) maximise(m.get());
          const std::string log = solve_logged(m.get());
          EXPECT_EQ(int_attr(m.get(), "Status"), VLM_STATUS_INFEASIBLE);
          EXPECT_EQ(int_attr(m.get(), "HasDualRay"), 1);
          const bool elastic = log.find("is no certificate") != std::string::npos;
          if (method == 1 && presolve == 0) {
            EXPECT_FALSE(elastic) << log;
          }
        }
      }
    }
  }
}

// Bounds or row sides that cross are infeasible on their own; no multiplier
// of the rows proves it.
TEST(OptimizeLp, CrossedBoundsOrSidesAreInfeasible) {
  EnvPtr env = make_env();
  for (int method : {0, 1, 2}) {
    for (bool row : {false, true}) {
      ModelPtr m = make_model(env.get());
      VLMmodel* p = m.get();
      add_var(p, row ? 0 : 3, row ? 5 : 1, 1);
      add_var(p, -kInf, kInf, 1);
      add_row(p, {0, 1}, {1, 1}, row ? 4 : 0, row ? 2 : kInf);
      add_row(p, {1}, {1}, -2, 2);
      set_int(p, "Method", method);
      solve(p);
      EXPECT_EQ(int_attr(p, "Status"), VLM_STATUS_INFEASIBLE) << "method " << method << " row " << row;
    }
  }
}

// Models CLP answers wrongly or not at all, each decided right: an
// unbounded model the dual simplex calls infeasible at once; an unbounded model the primal simplex
// calls optimal at a reduced cost of the wrong sign; one the dual simplex
// calls optimal at its stand-in bounds; an infeasible model the primal
// simplex gives up on; an unbounded and an infeasible model on which CLP's
// barrier let its objective run off and then ended the process in a failed
// assertion; an unbounded model whose optimum fails its check with either
// simplex (no verdict rather than a wrong one); an infeasible model the dual
// simplex called unbounded; three more on which the barrier ended the
// process.
TEST(OptimizeLp, StatusesClpGetsWrong) {
  struct Case {
    const char* what;
    int method, presolve, status;
    void (*build)(VLMmodel*);
  };
  const Case cases[] = {
      {"unbounded, called infeasible", 1, 0, VLM_STATUS_UNBOUNDED,
       [](VLMmodel* p) {
         add_var(p, -kInf, 0.1, -20);
         add_var(p, -kInf, kInf, 9);
         add_var(p, 200, kInf, -0.08);
         add_row(p, {2}, {-0.01}, -kInf, -1.5);
         add_row(p, {1}, {1}, -0.7, 1.3);
         add_row(p, {0, 2}, {40, 0.03}, 15.7, kInf);
       }},
      {"unbounded, called optimal by the primal", 0, -1, VLM_STATUS_UNBOUNDED,
       [](VLMmodel* p) {
         add_var(p, -kInf, 4, -5);
         add_var(p, -1, 1, 2);
         add_var(p, -5, kInf, -9);
         add_row(p, {0, 2}, {4, 2}, -9.8, -9.8);
       }},
      {"unbounded, called optimal by the dual", 1, -1, VLM_STATUS_UNBOUNDED,
       [](VLMmodel* p) {
         add_var(p, -kInf, kInf, -0.07);
         add_var(p, -kInf, kInf, 9);
         add_row(p, {0}, {-0.01}, -kInf, 2.3);
         add_row(p, {0, 1}, {-0.02, 2}, -kInf, 0.4);
         add_row(p, {0, 1}, {-0.01, 1}, -kInf, 1.7);
         add_row(p, {0, 1}, {0.03, -1}, 0.7, kInf);
       }},
      {"infeasible, the primal gives up", 0, 0, VLM_STATUS_INFEASIBLE,
       [](VLMmodel* p) {
         add_var(p, -kInf, kInf, 5);
         add_var(p, -200, kInf, -0.09);
         add_row(p, {0}, {-6}, 39, kInf);
         add_row(p, {}, {}, -6000, -2000);
         add_row(p, {0, 1}, {3, -0.04}, -7, kInf);
         add_row(p, {0, 1}, {-3, -0.01}, -8, -3);
       }},
      {"unbounded, the barrier runs off", 2, 0, VLM_STATUS_UNBOUNDED,
       [](VLMmodel* p) {
         add_var(p, -3, kInf, -2);
         add_var(p, -5, kInf, 0);
         add_row(p, {0}, {1}, 0.5, kInf);
       }},
      {"infeasible, the barrier runs off", 2, 0, VLM_STATUS_INFEASIBLE,
       [](VLMmodel* p) {
         add_var(p, -kInf, kInf, -6);
         add_var(p, -kInf, 1, -7);
         add_var(p, 0, kInf, -2);
         add_row(p, {0}, {-1}, 7, 9);
         add_row(p, {0, 1}, {-1, -3}, -kInf, 1);
         add_row(p, {1, 2}, {-1, 1}, 2, kInf);
       }},
      {"unbounded, an optimum that fails its check twice, cleaned up", 0, -1, VLM_STATUS_UNBOUNDED,
       [](VLMmodel* p) {
         add_var(p, -5.0, kInf, 5.0);
         add_var(p, -3.0, kInf, -13.0);
         add_row(p, {0}, {1.0}, -5.9, kInf);
         add_row(p, {0}, {-1.0}, -kInf, 6.9);
         add_row(p, {0}, {1.0}, -6.9, kInf);
         add_row(p, {1}, {-3.0}, -kInf, 5.1);
         add_row(p, {0, 1}, {-3.0, 1.0}, -kInf, 12.0);
         add_row(p, {0, 1}, {-2.0, 2.0}, -kInf, 7.4);
         add_row(p, {1}, {-1.0}, -kInf, 0.7);
         add_row(p, {0, 1}, {-4.0, 2.0}, -kInf, 15.2);
       }},
      {"infeasible, called unbounded by the dual", 1, -1, VLM_STATUS_INFEASIBLE,
       [](VLMmodel* p) {
         add_var(p, -kInf, kInf, -5.0);
         add_var(p, 0.0, 2.0, 2.0);
         add_var(p, -3.0, -3.0, -8.0);
         add_var(p, -kInf, kInf, -700.0);
         add_var(p, 1.0, kInf, 8.0);
         add_var(p, -kInf, kInf, 3.0);
         add_var(p, -20.0, kInf, -0.2);
         add_var(p, -kInf, kInf, -1.0);
         add_var(p, 3.0, 3.0, -2.0);
         add_var(p, -kInf, kInf, -600.0);
         add_var(p, -kInf, kInf, -5.0);
         add_row(p, {0, 1, 2, 3, 4, 5, 7, 8, 9}, {2.0, -2.0, 2.0, 300.0, 4.0, -1.0, -4.0, -1.0, -400.0}, -kInf, -16.0);
         add_row(p, {0, 2, 3, 5, 6, 7, 9}, {-0.2, 0.1, -30.000000000000004, 0.1, 0.04000000000000001, 0.4, 40.0}, -0.6000000000000001, -0.6000000000000001);
         add_row(p, {8, 10}, {1.0, 1.0}, 1.0, kInf);
       }},
      {"unbounded, the barrier's assertion at an objective of 1.3e14", 2, 0, VLM_STATUS_UNBOUNDED,
       [](VLMmodel* p) {
         add_var(p, -kInf, kInf, -8.0);
         add_var(p, -0.01, kInf, -100.0);
         add_row(p, {0}, {4.0}, 9.2, 11.2);
         add_row(p, {0, 1}, {2.0, -400.0}, -kInf, 8.6);
         add_row(p, {1}, {30000.0}, -450.0, kInf);
         add_row(p, {0}, {-2.0}, -6.6, -5.6);
         add_row(p, {1}, {-300.0}, -kInf, 4.5);
         add_row(p, {0}, {-1.0}, -2.8, -2.8);
         add_row(p, {1}, {-40.0}, -kInf, 0.4);
         add_row(p, {1}, {-100.0}, -kInf, 2.5);
       }},
      {"infeasible with a free column in no row, the barrier's assertion", 2, 0, VLM_STATUS_INFEASIBLE,
       [](VLMmodel* p) {
         add_var(p, -kInf, -1.0, 1.0);
         add_var(p, 2.0, 2.0, -5.0);
         add_var(p, -kInf, kInf, 0.4);
         add_var(p, -kInf, kInf, 4.0);
         add_var(p, -kInf, kInf, 0.04);
         add_var(p, -kInf, kInf, -2.0);
         add_var(p, -kInf, kInf, -5.0);
         add_var(p, 0.0, kInf, -5.0);
         add_var(p, 0.0, kInf, -2.0);
         add_row(p, {0, 1}, {30.0, -10.0}, 60.0, kInf);
         add_row(p, {}, {}, -28.0, kInf);
         add_row(p, {7, 8}, {0.01, 0.01}, 0.03, kInf);
       }},
      {"infeasible by an empty row, the barrier's assertion", 2, 0, VLM_STATUS_INFEASIBLE,
       [](VLMmodel* p) {
         add_var(p, -kInf, kInf, 5.0);
         add_var(p, -kInf, 1.0, -9.0);
         add_row(p, {0}, {2.0}, -kInf, 0.0);
         add_row(p, {}, {}, 4.0, kInf);
         add_row(p, {0, 1}, {2000.0, -1000.0}, -kInf, 8000.0);
         add_row(p, {0}, {-2.0}, -kInf, -4.0);
       }},
  };
  EnvPtr env = make_env();
  for (const Case& c : cases) {
    ModelPtr m = make_model(env.get());
    c.build(m.get());
    set_int(m.get(), "Method", c.method);
    set_int(m.get(), "Presolve", c.presolve);
    solve(m.get());
    EXPECT_EQ(int_attr(m.get(), "Status"), c.status) << c.what;
  }
}

// CLP measures its tolerances on the scaled model: on badly scaled models
// both simplex methods may end on an optimum that fails the check on the
// model as given. It is cleaned up from its basis without scaling; one that
// fails even then is SUB_OPTIMAL with its point, which meets the rows.
TEST(OptimizeLp, OptimumFailingItsCheckTwice) {
  EnvPtr env = make_env();
  // x0 = 0 (row 0), x1 <= 2e-4 (rows 2 and 3): the optimum is -3e-4 * 2e-4.
  for (int method : {-1, 0, 1, 2}) {
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    add_var(p, -2.0000000000000003e5, 2.0000000000000003e5, 5.0000000000000006e5);
    add_var(p, -kInf, kInf, -3.0000000000000003e-4);
    add_row(p, {0}, {-5e-8}, 0, 0);
    add_row(p, {}, {}, 0, kInf);
    add_row(p, {0, 1}, {2e-7, -300}, -0.06, kInf);
    add_row(p, {1}, {7.999999999999999e3}, -kInf, 1.5999999999999999);
    set_int(p, "Method", method);
    set_int(p, "Presolve", 0);
    solve(p);
    EXPECT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL) << method;
    EXPECT_NEAR(dbl_attr(p, "ObjVal"), -6e-8, 1e-12) << method;
  }
  // With presolve, both simplex methods leave a column 0.022 (relative)
  // beyond its bound, as on perold of the netlib set: the dual simplex
  // cleans it up.
  for (int method : {0, 1}) {
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    add_var(p, 1, 1, -7);
    add_var(p, 1e4, 4e4, 0);
    add_var(p, -2e-5, kInf, 1);
    add_var(p, -0.1, -0.1, -6);
    add_var(p, -kInf, 0.005, -8);
    add_var(p, -kInf, kInf, -9);
    add_row(p, {1, 2, 3, 4}, {2e-7, -400, -0.01, 3}, 0.022000000000000002, kInf);
    add_row(p, {0, 2, 4, 5}, {6000, -9e8, 2e6, 3e5}, 39000, kInf);
    add_row(p, {0, 2, 3, 4, 5}, {-900, -9e7, 3000, 3e5, 2e4}, -kInf, 2100);
    add_row(p, {1, 2, 4, 5}, {-0.07999999999999999, 2e7, -3e5, -6e4}, -4700, -4700);
    add_row(p, {2, 4, 5}, {6e9, 3e7, -8e6}, -270000, kInf);
    set_int(p, "Method", method);
    solve(p);
    EXPECT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL) << method;
  }
  // A row multiplier of -2e14 times its row's activity, at the side but for
  // a rounding of 2e-19, put the complementarity sum 1.7e-6 off (and the
  // answer at SUB_OPTIMAL); the multipliers leave no room below the
  // objective, which is the optimum, 5.
  ModelPtr m = make_model(env.get());
  VLMmodel* p = m.get();
  add_var(p, 1, 2, 6);
  add_var(p, -1, kInf, -7);
  add_var(p, 0, 2.0000000000000003e5, -6.000000000000001e5);
  const struct {
    std::vector<int> cols;
    std::vector<double> vals;
    double lb, ub;
  } rows[] = {{{0, 1, 2}, {-400, 400, -4.0000000000000001e-3}, -400, -400},
              {{0, 2}, {-5.9999999999999995e-4, 2.9999999999999996e-9}, -kInf, -1.2e-3},
              {{}, {}, -kInf, 0},
              {{0, 1, 2}, {-6, -5, 1.9999999999999998e-5}, -17, kInf},
              {{1, 2}, {6, -2.9999999999999997e-5}, 6, kInf}};
  for (const auto& r : rows)
    ASSERT_EQ(VLMaddrangeconstr(p, static_cast<int>(r.cols.size()), r.cols.data(), r.vals.data(), r.lb, r.ub, nullptr),
              VLM_OKAY);
  set_int(p, "Presolve", 0);
  solve(p);
  ASSERT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL);
  EXPECT_NEAR(dbl_attr(p, "ObjVal"), 5, 1e-9);
  const std::vector<double> x = dbl_list(p, "X", 3);
  for (const auto& r : rows) {
    double a = 0, term = 1;
    for (size_t k = 0; k < r.cols.size(); ++k) {
      a += r.vals[k] * x[static_cast<size_t>(r.cols[k])];
      term = std::max(term, std::fabs(r.vals[k] * x[static_cast<size_t>(r.cols[k])]));
    }
    EXPECT_GE(a, r.lb - 1e-6 * term);
    EXPECT_LE(a, r.ub + 1e-6 * term);
  }
}

// Optima CLP's tolerances alone do not prove. Seven free columns, A x >= b
// with A unimodular, c = A'w for w > 0: the vertex A^-1 b is the unique
// optimum, 20, with x5 = 61,514,743; both simplex methods stopped near the
// origin at 23.07, x5 nonbasic at a reduced cost of -5e-8. The same columns
// boxed at +-1e9: the complementarity sum counted a basic column's rounding
// over its box, and the answer was SUB_OPTIMAL. A column with lb = -8 at
// CLP's stand-in bound lb + 1e10 (the dual simplex, without presolve) was
// handed out as the optimum's point. Rows and columns scaled by 2^+-30: the
// barrier ran off, and CLP's clean-up of its point ended the process in an
// assertion of its dual simplex.
TEST(OptimizeLp, OptimaTheTolerancesDoNotProve) {
  EnvPtr env = make_env();
  const double a[7][7] = {{0, 0, 0, 0, 27, 1, -26},   {-1, 8, 24, 1, 0, -1, 27}, {1, -7, 0, 0, -27, 0, -1},
                          {-15, 0, -23, -1, 0, 0, 0}, {0, 0, 24, 12, 26, 1, -26}, {0, 0, 0, -11, -26, -1, 26},
                          {0, 0, 0, 0, 0, 1, -27}};
  const double b[7] = {5, 0, 4, -3, 3, 5, -5};
  const double c[7] = {-29, -6, 2, -33, -105, -1, 23};
  for (double box : {kInf, 1e9}) {
    for (int method : {-1, 0, 1, 2}) {
      ModelPtr m = make_model(env.get());
      VLMmodel* p = m.get();
      for (double cj : c) add_var(p, -box, box, cj);
      const int cols[7] = {0, 1, 2, 3, 4, 5, 6};
      for (int i = 0; i < 7; ++i) ASSERT_EQ(VLMaddrangeconstr(p, 7, cols, a[i], b[i], kInf, nullptr), VLM_OKAY);
      set_int(p, "Method", method);
      solve(p);
      ASSERT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL) << method << " " << box;
      EXPECT_NEAR(dbl_attr(p, "ObjVal"), 20, 1e-6) << method << " " << box;
      EXPECT_NEAR(dbl_list(p, "X", 7)[5], 61514743, 1) << method << " " << box;
    }
  }
  {
    // min x0 - x1 + x2, -x1 + 3 x2 <= 4, -x0 + x1 - x2 <= 1: the optimum -1
    // along a ray of zero cost (x0 = x1 + t).
    ModelPtr m = make_model(env.get());
    VLMmodel* p = m.get();
    add_var(p, -4, kInf, 1);
    add_var(p, -8, kInf, -1);
    add_var(p, -2, kInf, 1);
    add_row(p, {1, 2}, {-1, 3}, -kInf, 4);
    add_row(p, {0, 1, 2}, {-1, 1, -1}, -kInf, 1);
    set_int(p, "Method", 1);
    set_int(p, "Presolve", 0);
    solve(p);
    ASSERT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL);
    EXPECT_NEAR(dbl_attr(p, "ObjVal"), -1, 1e-9);
    for (double v : dbl_list(p, "X", 3)) EXPECT_LT(std::fabs(v), 1e9);
  }
  const double sa[8][8] = {
      {0.0, 0.5, 34359738368.0, -0.25, 0.0, 0.0, 4398046511104.0, 0.0},
      {0.0, -4.656612873077393e-10, 32.0, 3.4924596548080444e-10, 0.0, 0.0, -4096.0, -8192.0},
      {0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 17592186044416.0, 0.0},
      {1.4901161193847656e-08, 5.684341886080802e-14, 0.0, -1.4210854715202004e-14, -2.9802322387695312e-08, 0.0, 1.0,
       0.0},
      {0.0, 0.0, 8388608.0, -9.1552734375e-05, -128.0, 0.0, -1073741824.0, 0.0},
      {-64.0, 0.0, 0.0, 3.0517578125e-05, -64.0, 0.0, 0.0, 2147483648.0},
      {0.001953125, -3.725290298461914e-09, -256.0, 1.862645149230957e-09, 0.001953125, 8.0, -32768.0, 0.0},
      {0.0, -2.220446049250313e-16, 0.0, 1.6653345369377348e-16, 0.0, 0.0, -0.001953125, 0.0}};
  const double sb[8] = {134217728.0, 0.25, 536870912.0, 0.0, -32768.0, -49152.0, -1.0, -1.4901161193847656e-07};
  const double sc[8] = {-0.0078125, -2.2351741790771484e-08, 4096.0, 2.9802322387695312e-08, -0.03515625, 16.0,
                        -131072.0, 0.0};
  // min c'x over n free columns, a x >= b (a dense, row-major).
  const auto free_columns_above_rows = [](VLMmodel* p, int n, const double* c, const double* a, const double* b) {
    for (int j = 0; j < n; ++j) add_var(p, -kInf, kInf, c[j]);
    for (int i = 0; i < n; ++i) {
      std::vector<int> cols;
      std::vector<double> vals;
      for (int j = 0; j < n; ++j)
        if (a[i * n + j] != 0) cols.push_back(j), vals.push_back(a[i * n + j]);
      ASSERT_EQ(VLMaddrangeconstr(p, static_cast<int>(cols.size()), cols.data(), vals.data(), b[i], kInf, nullptr),
                VLM_OKAY);
    }
  };
  ModelPtr m = make_model(env.get());
  VLMmodel* p = m.get();
  free_columns_above_rows(p, 8, sc, &sa[0][0], sb);
  set_int(p, "Method", 2);
  solve(p);
  ASSERT_EQ(int_attr(p, "Status"), VLM_STATUS_OPTIMAL);
  EXPECT_NEAR(dbl_attr(p, "ObjVal"), -12, 1e-6);
  // A unimodular matrix scaled by powers of two up to 2^+-30, its optimum 13
  // exactly: every run of CLP failed the check on the model as given, and
  // an elastic problem that could not tell gave INF_OR_UBD on every Method;
  // the LP scaled back by powers of two (exact) is proved.
  const double ra[7][7] = {
      {-4.547473508864641e-13, 393216.0, 0.00390625, 0.0, 16384.0, 0.0, 4.0},
      {0.0, 3.602879701896397e+16, -536870912.0, 0.0, 281474976710656.0, 0.0, 0.0},
      {1.1920928955078125e-07, 0.0, 0.0, 0.0, -3221225472.0, 0.0, 0.0},
      {-5.684341886080802e-14, 49152.0, 0.0, 5.684341886080802e-14, 2048.0, -0.00390625, -0.5},
      {0.0, 3072.0, 0.0, 0.0, 32.0, 0.0, 0.0},
      {-1.7763568394002505e-15, -1536.0, 0.0, -8.881784197001252e-16, 32.0, 6.103515625e-05, 0.0},
      {0.0001220703125, -70368744177664.0, -1048576.0, 0.0, -4398046511104.0, 4194304.0, 2147483648.0}};
  const double rb[7] = {-0.000244140625, 16777216.0, 160.0, -7.62939453125e-05, 4.76837158203125e-06, 0.0, -32768.0};
  const double rc[7] = {-1.862645149230957e-08, 38654705664.0, -192.0, 3.725290298461914e-09, 838860800.0, 0.0,
                        196608.0};
  for (int method : {-1, 0, 1, 2}) {
    ModelPtr mu = make_model(env.get());
    VLMmodel* q = mu.get();
    free_columns_above_rows(q, 7, rc, &ra[0][0], rb);
    set_int(q, "Method", method);
    solve(q);
    ASSERT_EQ(int_attr(q, "Status"), VLM_STATUS_OPTIMAL) << method;
    EXPECT_NEAR(dbl_attr(q, "ObjVal"), 13, 1e-6 * 13) << method;
  }
  // Entries scaled by up to 2^+-30, its optimum 20: the primal simplex
  // without presolve stopped at 19.99996 with row 1 broken by 157 (2.7e-9 of
  // its terms), a row its multipliers left unpriced, so that they proved
  // the objective's bound while the point lay off the model.
  const double oa[6][6] = {{0, 0, 0, 100663296.0, 0, -562949953421312.0},
                           {33554432.0, 0, 2.7021597764222976e+16, 0, 0, 0},
                           {0, 0, 5.764607523034235e+17, 0, 7.205759403792794e+16, 0},
                           {0, 4194304.0, 0, 512.0, 0, 8589934592.0},
                           {0, -2097152.0, 0, 48.0, 17179869184.0, 0},
                           {0, 0, 0, -5.820766091346741e-11, 0, 0}};
  const double ob[6] = {1073741824.0, 0, 536870912.0, 4096.0, 512.0, 7.450580596923828e-09};
  const double oc[6] = {8.0, -7168.0, 10737418240.0, 0.3125, 603979776.0, 1572864.0};
  {
    ModelPtr mo = make_model(env.get());
    VLMmodel* q = mo.get();
    free_columns_above_rows(q, 6, oc, &oa[0][0], ob);
    set_int(q, "Method", 0);
    set_int(q, "Presolve", 0);
    solve(q);
    ASSERT_EQ(int_attr(q, "Status"), VLM_STATUS_OPTIMAL);
    EXPECT_NEAR(dbl_attr(q, "ObjVal"), 20, 1e-6 * 20);
  }
  // Entries of 1e-13 to 1e-9 beside entries of 1, the optima certified
  // exactly: the primal simplex stopped at 712 within its tolerances; the
  // barrier's crossover and the dual simplex called the second infeasible
  // without a certificate, and the elastic problem could not tell
  // (INF_OR_UBD): the primal simplex from the start solves it.
  const struct {
    int method;
    double optimum;
    void (*build)(VLMmodel*);
  } tiny[] = {
      {0, -7.999999993282834,
       [](VLMmodel* p) {
         add_var(p, -kInf, kInf, 14.0);
         add_var(p, -kInf, 2.0, 8.0);
         add_var(p, -818389003477293.0, kInf, -8.309007050567823e-13);
         add_var(p, 2843640575.0, 7109101438.0, 2.109971299423898e-09);
         add_var(p, 4.0, 17.0, 2.000000001897404);
         add_var(p, -4.0, 8.0, -4.0);
         add_row(p, {0, 1, 5}, {2.0, 3.0, -2.0}, 12.0, 12.0);
         add_row(p, {0, 2, 4}, {-2.0, 2.0772517626419558e-13, -4.743510426158062e-10}, -kInf, 11.999999998102526);
       }},
      {2, -18.000000000076895,
       [](VLMmodel* p) {
         add_var(p, 16344866418.0, 32689732836.0, 1.2236257848946637e-09);
         add_var(p, -kInf, 341539548026193.0, -5.048709793414476e-29);
         add_var(p, 1.0, kInf, 3.0);
         add_var(p, -kInf, -2.0, -7.0);
         add_var(p, -74605446240.0, 55093252608.0, 6.97000053219417e-09);
         add_var(p, -87.0, 49.0, 3.000000000000368);
         add_row(p, {0, 1, 4, 5},
                 {2.4472515697893275e-10, 6.85132955619108e-13, 1.7425001330485426e-09, -3.681691642446982e-13},
                 -kInf, -21.000000000003233);
         add_row(p, {0, 2, 3, 4},
                 {-4.894503139578655e-10, 2.0, 1.0, 1.7425001330485426e-09}, -19.999999999839158, -15.999999999839156);
         add_row(p, {0, 4}, {-4.894503139578655e-10, -1.7425001330485426e-09}, -kInf, 2.0000000000602114);
         add_row(p, {0, 1, 2, 3, 5},
                 {-2.4472515697893275e-10, 2.28377651873036e-13, -2.0, -1.0, 3.0}, -kInf, -22.999999999944777);
         add_row(p, {1, 3, 4, 5},
                 {2.28377651873036e-13, -2.0, 1.7425001330485426e-09, 1.0}, -15.999999999949726, kInf);
       }},
  };
  for (const auto& t : tiny) {
    ModelPtr mt = make_model(env.get());
    t.build(mt.get());
    set_int(mt.get(), "Method", t.method);
    solve(mt.get());
    ASSERT_EQ(int_attr(mt.get(), "Status"), VLM_STATUS_OPTIMAL) << t.method;
    EXPECT_NEAR(dbl_attr(mt.get(), "ObjVal"), t.optimum, 1e-6 * std::fabs(t.optimum)) << t.method;
  }
  // The multiplier of the last row is 0.1 + 0.2 - 0.3 (5.6e-17 in doubles)
  // after CLP's postsolve, and prices w1 or w2, of no cost, at that noise on
  // its infinite side: that noise is no room for the objective to fall, and
  // the optimum 0.6 stands as CLP found it.
  for (int method : {-1, 0, 1}) {
    ModelPtr mn = make_model(env.get());
    VLMmodel* q = mn.get();
    add_var(q, 0, kInf, 0.1);
    add_var(q, 0, kInf, 0.2);
    add_var(q, 0, kInf, 0.3);
    add_var(q, -kInf, kInf, 0);
    add_var(q, 0, kInf, 0);
    add_var(q, 0, kInf, 0);
    add_row(q, {0, 3}, {1, 1}, 1, 1);
    add_row(q, {1, 3}, {1, 1}, 1, 1);
    add_row(q, {2, 3}, {1, -1}, 1, 1);
    add_row(q, {3, 4, 5}, {1, 1, -1}, 0.5, 0.5);
    set_int(q, "Method", method);
    const std::string log = solve_logged(q);
    ASSERT_EQ(int_attr(q, "Status"), VLM_STATUS_OPTIMAL) << method;
    EXPECT_NEAR(dbl_attr(q, "ObjVal"), 0.6, 1e-12) << method;
    EXPECT_EQ(log.find("not proved"), std::string::npos) << method << "\n" << log;
  }
}

// A column in no row that improves the objective without bound: unbounded
// when the rest is feasible, infeasible otherwise, for LP and MIP alike.
TEST(OptimizeLp, ColumnOutsideEveryRowImprovingWithoutBound) {
  EnvPtr env = make_env();
  for (char type : {VLM_CONTINUOUS, VLM_INTEGER}) {
    for (bool feasible : {true, false}) {
      ModelPtr m = make_model(env.get());
      VLMmodel* p = m.get();
      add_var(p, -3, kInf, -5, type);
      add_var(p, -2, -1, 9);
      add_var(p, -1, kInf, -7);
      add_row(p, {2}, {1}, 2.5, 2.5);
      add_row(p, {1, 2}, {2, -5}, feasible ? -16 : -1, feasible ? -16 : -1);
      solve(p);
      EXPECT_EQ(int_attr(p, "Status"), feasible ? VLM_STATUS_UNBOUNDED : VLM_STATUS_INFEASIBLE);
      EXPECT_EQ(int_attr(p, "HasSolution"), 0);
      EXPECT_EQ(int_attr(p, "HasPrimalRay"), feasible ? 1 : 0);
    }
  }
}

TEST(OptimizeLp, ModelWithoutVariables) {
  EnvPtr env = make_env();
  ModelPtr m = make_model(env.get());
  ASSERT_EQ(VLMsetdblattr(m.get(), "ObjConst", 2.5), VLM_OKAY);
  solve(m.get());
  EXPECT_EQ(int_attr(m.get(), "Status"), VLM_STATUS_OPTIMAL);
  EXPECT_EQ(dbl_attr(m.get(), "ObjVal"), 2.5);
  // An empty row that excludes 0 cannot hold.
  ASSERT_EQ(VLMaddrangeconstr(m.get(), 0, nullptr, nullptr, 1, 2, nullptr), VLM_OKAY);
  solve(m.get());
  EXPECT_EQ(int_attr(m.get(), "Status"), VLM_STATUS_INFEASIBLE);
}

TEST(OptimizeLp, ResetAndChangesDiscardTheRun) {
  EnvPtr env = make_env();
  ModelPtr m = priced_lp(env.get());
  VLMmodel* p = m.get();
  solve(p);
  ASSERT_EQ(int_attr(p, "HasSolution"), 1);
  ASSERT_EQ(VLMreset(p, 0), VLM_OKAY);
  double v;
  int iv;
  EXPECT_EQ(VLMgetdblattr(p, "ObjVal", &v), VLM_ERROR_NO_SOLN);
  EXPECT_EQ(VLMgetintattr(p, "SPX/NumIters", &iv), VLM_ERROR_NO_STATISTICS);
  EXPECT_EQ(int_attr(p, "Status"), VLM_STATUS_UNKNOWN);
  solve(p);
  const int i1 = 1;
  const double obj = 0.5;  // y now cheaper than x: x = 0, y = 3
  ASSERT_EQ(VLMsetdblattrlist(p, "Obj", 1, &i1, &obj), VLM_OKAY);
  EXPECT_EQ(int_attr(p, "HasSolution"), 0);
  solve(p);
  EXPECT_NEAR(dbl_attr(p, "ObjVal"), 1.5, 1e-9);
}

TEST(OptimizeLp, IterationLimitWithoutFeasiblePointIsUnknown) {
  EnvPtr env = make_env();
  ModelPtr m = make_model(env.get());
  VLMmodel* p = m.get();
  // Needs several dual simplex iterations; none is allowed.
  for (int j = 0; j < 6; ++j) add_var(p, 0, kInf, 1 + j);
  for (int i = 0; i < 6; ++i) add_row(p, {i, (i + 1) % 6}, {1, 2}, 1 + i, kInf);
  set_int(p, "SPX/MaxIterations", 0);
  set_int(p, "Presolve", 0);
  solve(p);
  EXPECT_EQ(int_attr(p, "Status"), VLM_STATUS_UNKNOWN);
  EXPECT_EQ(int_attr(p, "HasSolution"), 0);
  EXPECT_GE(dbl_attr(p, "SolutionTime"), 0);  // statistics of a stopped run exist
}

}  // namespace
